// SPDX-License-Identifier: MIT
// Karumia_setting: the modal, borderless slideshow settings dialog. It edits
// working copies and puts them into AppSettings only when 設定 is pressed.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QLabel>
#include <QScrollBar>
#include <QString>

class QComboBox;

namespace karumia::common {
class Command;
}
namespace karumia::platform {
class PictureBox;
}

namespace karumia::settings {

// A scroll bar whose Min may lie above its Max, as the interval bar's does
// (10 at the top end, 1 at the bottom): the arrow towards Min moves towards it.
class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent);
    void setMinMax(int min, int max);
    int Value() const;
    // False, and the value left as it was, for a value outside the range.
    bool SetValue(int value);

signals:
    void Change(int value);

private:
    bool m_reversed = false;
};

// A label or mark image that reports a press of any mouse button, with its index.
class PressLabel : public QLabel {
    Q_OBJECT
public:
    PressLabel(int index, QWidget* parent);

signals:
    void MouseDown(int index);
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_index;
};

class Karumia_setting : public QDialog {
    Q_OBJECT
public:
    explicit Karumia_setting(QWidget* parent = nullptr);
    ~Karumia_setting() override;

    // Fills the controls from AppSettings, places the window and opens it
    // with the zoom out of the pointer; exec() then shows it.
    void Form_Load();
    void Form_Unload();

    void Cmd_Set_Click();
    void Cmd_Can_Click();
    void Cmd_Color_Click();
    void Cmd_BGM_File_Click();
    void Intval_Change(int value);
    void Kaiten_Change(int value);
    void Img_BGM_MouseDown(int index);
    void lbl_BGM_MouseDown(int index);
    void lbl_url_Click();

    // The working copies.
    std::int16_t WorkInterval = 0;
    std::int16_t WorkSpeed = 0;
    std::int16_t WorkKind = 0;
    QString WorkFile;
    // The colour of lbl_Color as a stored number: a stored colour beyond
    // 24 bits goes back unchanged unless another one is chosen.
    std::int32_t WorkColor = 0;

    platform::PictureBox* Pic_C = nullptr;
    platform::PictureBox* Pic_1 = nullptr;
    platform::PictureBox* Pic_2 = nullptr;
    platform::PictureBox* Pic_Mbl = nullptr;
    QLabel* Img_H[4] = {};
    QLabel* lbl_Intval = nullptr;
    QLabel* lbl_Kaiten = nullptr;
    QLabel* lbl_Color = nullptr;
    QLabel* lbl_Fname = nullptr;
    PressLabel* lbl_url = nullptr;
    PressLabel* Img_BGM[3] = {};
    PressLabel* lbl_BGM[3] = {};
    ScrollBar* Intval = nullptr;
    ScrollBar* Kaiten = nullptr;
    QComboBox* BGM_Repeat = nullptr;
    common::Command* Cmd_Color = nullptr;
    common::Command* Cmd_BGM_File = nullptr;
    common::Command* Cmd_Set = nullptr;
    common::Command* Cmd_Can = nullptr;
    QImage Img_TT;
    QImage Img_Opt[2];

    // True once the dialog has been closed by 設定 or ｷｬﾝｾﾙ.
    bool closedDialog() const { return m_closed; }

public slots:
    void reject() override; // Esc and the window manager's close: as ｷｬﾝｾﾙ

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    // What a screen reader says of each control.
    void nameControls();
    void TileBackground(platform::PictureBox* box);
    void selectMark(int index);
    void closeWith(int result);
    void showColour();

    bool m_closed = false;
};

} // namespace karumia::settings
