// SPDX-License-Identifier: MIT
// Command: the push-button behind every button of the program. One event,
// Click, raised at the release of any mouse button, or by a screen reader's
// press (accessible.h); no keyboard activation.
// The visual state machine decides when Click is raised and which look the
// face shows: a gradient framed by the border of one of six skin pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QTimer;

namespace karumia::common {

// The properties a host keeps with its design. Records the order of reads and
// writes; a written value equal to its default is left out.
class PropertyBag {
public:
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue) const;
    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue);
    bool contains(const QString& name) const { return m_values.contains(name); }
    void set(const QString& name, const QVariant& value) { m_values.insert(name, value); }
    QVariant value(const QString& name) const { return m_values.value(name); }

    mutable std::vector<QString> readOrder;
    std::vector<QString> writeOrder;

private:
    QHash<QString, QVariant> m_values;
};

class Command : public QWidget {
    Q_OBJECT
public:
    enum class VisualState : std::uint8_t {
        Uninitialised = 0,
        Idle = 1,
        Hot = 2,
        Focused = 3,
        HotFocused = 4,
    };
    // The six looks of the face.
    enum class Look : std::uint8_t {
        Normal,
        HighLight,
        Pressed,
        Disable,
        Selected,
        HighLightSelect
    };

    explicit Command(QWidget* parent = nullptr);
    ~Command() override;

    // Idle state and the 100 ms pointer poll; draws nothing.
    void Initialize();

    QString Caption() const;
    void SetCaption(const QString& New_Caption);
    QFont Font() const;
    void SetFont(const QFont& New_Font);
    // 0x00BBGGRR. Reading and writing both run ResetCaption.
    std::int32_t FontColour();
    void SetFontColour(std::int32_t New_FontColour);
    // Reading has the side effects of the control: the first read sets FirstRun.
    bool Enabled();
    void SetEnabled(bool New_Enabled);
    // 255 when the face is painted, 0 when it is transparent.
    std::uint8_t Visible();
    void SetVisible(std::uint8_t New_Visible);
    std::uint8_t FirstRun() const { return m_firstRun; }

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag);
    bool propertyChanged() const { return m_propertyChanged; }

    VisualState visualState() const { return m_state; }
    Look look() const { return m_look; }
    bool LeftButtonDown() const { return m_leftButtonDown; }
    bool GradientReversed() const { return m_gradientReversed; }
    QLabel* LblMsg() const { return m_label; }
    const QImage& face() const { return m_face; }
    QTimer* TmrMouse() const { return m_timer; }
    // Stands in for the window under the pointer (tests).
    void setPointerProbe(std::function<QWidget*()> probe) { m_probe = std::move(probe); }
    // One tick of TmrMouse.
    void pollPointer();

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void DrawFace(Look look);
    void PaintGradient();
    void RefreshState();
    void ResetCaption();
    void PointerLeft();
    void placeCaption();
    void applyCaptionColour();

    QImage m_face; // the persistent back image, redrawn whole on every change of look
    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    std::function<QWidget*()> m_probe;
    VisualState m_state = VisualState::Uninitialised;
    Look m_look = Look::Normal;
    bool m_enabled = true;
    bool m_faceShown = true;
    bool m_leftButtonDown = false;
    bool m_gradientReversed = false;
    bool m_propertyChanged = false;
    std::uint8_t m_firstRun = 0;
    std::int32_t m_fontColour = 0;
};

// A Command as the program's windows place theirs: a child of parent at
// (x, y, w, h), its caption and the user interface font read in as its design.
Command* makeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h);

} // namespace karumia::common
