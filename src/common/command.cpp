// SPDX-License-Identifier: MIT
#include "common/command.h"

#include <limits>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "common/accessible.h"
#include "common/skin_geometry.h"
#include "platform/desktop/fonts.h"
#include "platform/desktop/window_calls.h"
#include "platform/gdi/gdi.h"
#include "rules/colour.h"

namespace karumia::common {
namespace {

// Draws a skinned push button into an off-screen image and chooses its look from pointer, focus
// and press events. The handlers first move m_state between idle, hot, focused and both, then call
// DrawFace, which lays the gradient and the skin into m_face; paintEvent only copies that image. A
// timer polls for the pointer having left. Several property getters also redraw the face, so
// reading them is not free of effects. Properties equal to their default are not stored, so
// ReadProperties and WriteProperties depend on using the same defaults.
constexpr int kTwipsPerPixel = 15;
constexpr int kLabelTwips = 195;
constexpr int kPollMs = 100;
const QString kDefaultCaption = QStringLiteral("Command1");

// A stored number: a number, or a text holding a whole decimal number, in the
// 32-bit range.
std::optional<std::int32_t> storedNumber(const QVariant& value)
{
    // Stays false for a type not listed below, a double for instance, which then gives nullopt.
    // The text " 42 " gives 42, and "4.5" gives nullopt.
    bool ok = false;
    qlonglong n = 0;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::SChar:
        n = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        n = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    // Compared in 64 bits before narrowing, so 2147483648 is refused and does not wrap to a
    // negative number.
    if (!ok || n < std::numeric_limits<std::int32_t>::min()
        || n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(n);
}

// A stored Boolean: true or false, a number (nonzero is true), or the texts
// "True" and "False" in any letter case.
std::optional<bool> storedBool(const QVariant& value)
{
    // Other texts fall through to the number rule: "0" is false, "-1" is true, "yes" is nullopt.
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (const auto n = storedNumber(value))
        return *n != 0;
    return std::nullopt;
}

// A skin picture and what it cuts out of the face: the transparent pixels
// reached from its corners lie outside the rounded frame, so the host shows
// there; transparent pixels inside the frame let the gradient show.
struct Skin {
    QImage over;
    // Opaque where the face is to be erased, transparent elsewhere; only its alpha matters to
    // DrawFace.
    QImage cut;
};

Skin loadSkin(const QString& name)
{
    Skin skin;
    skin.over = QImage(QStringLiteral(":/skins/%1.png").arg(name))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A picture that did not load leaves both images null; DrawFace tests for that and keeps the
    // bare gradient.
    if (skin.over.isNull())
        return skin;
    const int w = skin.over.width(), h = skin.over.height();
    skin.cut = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    skin.cut.fill(Qt::transparent);
    // A flood fill from the four corners with its own stack. Neighbours are pushed unchecked, so
    // the bounds are tested when a point is popped.
    std::vector<QPoint> todo = { { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } };
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h)
            continue;
        // Any alpha above 0 stops the fill. A pixel already set in cut has been visited, which is
        // what makes the loop end.
        if (qAlpha(skin.over.pixel(p)) != 0 || skin.cut.pixel(p) != 0)
            continue;
        skin.cut.setPixel(p, 0xFF000000u);
        todo.insert(
            todo.end(), { p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1) });
    }
    return skin;
}

const Skin& skinOf(Command::Look look)
{
    // Loaded at the first draw and kept from then on. The entries are indexed by the value of
    // Look, so their order has to follow that enumeration.
    static const std::array<Skin, 6> skins = {
        loadSkin(QStringLiteral("Normal")),
        loadSkin(QStringLiteral("HighLight")),
        loadSkin(QStringLiteral("Pressed")),
        loadSkin(QStringLiteral("Disable")),
        loadSkin(QStringLiteral("Selected")),
        loadSkin(QStringLiteral("HighLightSelect")),
    };
    return skins[static_cast<std::size_t>(look)];
}

// A colour given as "&H" and hexadecimal digits, written out as six digits
// whose pairs are taken in order as red, green and blue.
QColor colourOfText(const QString& text)
{
    // "&HC6C5D7" loses its first two characters and becomes the digits c6c5d7, so red 198, green
    // 197, blue 215. Short values are padded on the left: "&HFF" becomes 0000ff, pure blue.
    const unsigned value = text.mid(2).toUInt(nullptr, 16);
    const QString digits = QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).right(6);
    return QColor(digits.mid(0, 2).toInt(nullptr, 16), digits.mid(2, 2).toInt(nullptr, 16),
        digits.mid(4, 2).toInt(nullptr, 16));
}

QRect toPixels(const QRect& twips)
{
    // Integer division drops the remainder: 100 twips become 6 pixels.
    return QRect(twips.x() / kTwipsPerPixel, twips.y() / kTwipsPerPixel,
        twips.width() / kTwipsPerPixel, twips.height() / kTwipsPerPixel);
}

} // namespace

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const
{
    // Logged even when the key is absent and the default is returned.
    readOrder.push_back(name);
    auto it = m_values.find(name);
    return it == m_values.end() ? defaultValue : *it;
}

void PropertyBag::WriteProperty(
    const QString& name, const QVariant& value, const QVariant& defaultValue)
{
    writeOrder.push_back(name);
    // Removing the key, not merely skipping it, keeps an earlier stored value from outliving a
    // return to the default.
    if (value == defaultValue)
        m_values.remove(name);
    else
        m_values.insert(name, value);
}

Command::Command(QWidget* parent)
    : QWidget(parent)
{
    installCommandAccessible();
    // Focus comes from Tab or a left press only: other buttons draw no pressed look.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, Qt sends moves only while a button is held, and hovering would never reach
    // mouseMoveEvent.
    setMouseTracking(true);
    m_label = new QLabel(kDefaultCaption, this);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setAutoFillBackground(false);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events on the caption are the control's own.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyCaptionColour();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &Command::pollPointer);
    placeCaption();
}

Command::~Command() = default;

void Command::Initialize()
{
    m_state = VisualState::Idle;
    // The constructor leaves the timer stopped, so pollPointer does not run until Initialize has
    // been called.
    m_timer->start(kPollMs);
}

QString Command::Caption() const
{
    return m_label->text();
}

void Command::SetCaption(const QString& New_Caption)
{
    m_label->setText(New_Caption);
    m_propertyChanged = true;
    // The caption is the announced name only while no accessible name is set, so only then does
    // changing it rename the button.
    if (QAccessible::isActive() && accessibleName().isEmpty()) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
}

QFont Command::Font() const
{
    return m_label->font();
}

void Command::SetFont(const QFont& New_Font)
{
    m_label->setFont(New_Font);
    placeCaption();
    m_propertyChanged = true;
}

std::int32_t Command::FontColour()
{
    // Copied first, because ResetCaption sets m_fontColour to 0 while m_firstRun is 0.
    const std::int32_t colour = m_fontColour;
    ResetCaption();
    return colour;
}

void Command::SetFontColour(std::int32_t New_FontColour)
{
    m_fontColour = New_FontColour;
    applyCaptionColour();
    ResetCaption();
    m_propertyChanged = true;
}

bool Command::Enabled()
{
    // The first call on a control whose m_firstRun is 0 enables it, whatever was set before.
    // ResetCaption goes ahead of the change to 1 because it resets the caption colour only while
    // m_firstRun is still 0.
    if (m_firstRun == 0) {
        ResetCaption();
        m_firstRun = 1;
        m_enabled = true;
        QWidget::setEnabled(true);
    }
    const bool value = m_enabled;
    RefreshState();
    return value;
}

void Command::SetEnabled(bool New_Enabled)
{
    // The handlers here test m_enabled, while Qt and the accessible interface look at the widget's
    // own flag, so both are set together.
    m_enabled = New_Enabled;
    QWidget::setEnabled(New_Enabled);
    m_propertyChanged = true;
    RefreshState();
}

std::uint8_t Command::Visible()
{
    // This is about the painted face, not QWidget's visibility; the answer is 0 or 255, never
    // another value.
    if (!m_faceShown)
        return 0;
    ResetCaption();
    return 255;
}

void Command::SetVisible(std::uint8_t New_Visible)
{
    m_faceShown = New_Visible != 0;
    if (m_faceShown)
        ResetCaption();
    else
        update();
    m_propertyChanged = true;
}

void Command::ReadProperties(const PropertyBag& bag)
{
    // Each key is applied on its own: a value that is not of the key's kind
    // leaves that property as it was.
    if (const auto enabled = storedBool(bag.ReadProperty(QStringLiteral("Enabled"), true))) {
        m_enabled = *enabled;
        QWidget::setEnabled(m_enabled);
    }
    m_label->setText(bag.ReadProperty(QStringLiteral("Caption"), kDefaultCaption).toString());
    // The fallback for an absent font is the host's font, the same default that WriteProperties
    // compares against.
    const QFont hostFont = parentWidget() ? parentWidget()->font() : QWidget::font();
    const QVariant font = bag.ReadProperty(QStringLiteral("Font"), hostFont);
    if (font.metaType() == QMetaType::fromType<QFont>())
        m_label->setFont(font.value<QFont>());
    // m_firstRun is one byte: 256 would be cut to 0 and put the control back into its first run,
    // so values outside 0 to 255 are ignored.
    if (const auto firstRun = storedNumber(bag.ReadProperty(QStringLiteral("FirstRun"), 1));
        firstRun && *firstRun >= 0 && *firstRun <= 255)
        m_firstRun = static_cast<std::uint8_t>(*firstRun);
    if (const auto colour = storedNumber(bag.ReadProperty(QStringLiteral("FontColour"), 0))) {
        m_fontColour = *colour;
        applyCaptionColour();
    }
    if (const auto visible = storedNumber(bag.ReadProperty(QStringLiteral("Visible"), 1)))
        m_faceShown = *visible != 0;
    placeCaption();
    ResetCaption();
}

void Command::WriteProperties(PropertyBag& bag)
{
    // A font equal to the host's is not stored, so after the next load the control takes whatever
    // font its host has then.
    const QFont hostFont = parentWidget() ? parentWidget()->font() : QWidget::font();
    bag.WriteProperty(QStringLiteral("Enabled"), m_enabled, true);
    // Any caption but the one an absent caption reads as is kept, "Command" too.
    bag.WriteProperty(QStringLiteral("Caption"), m_label->text(), kDefaultCaption);
    bag.WriteProperty(QStringLiteral("FirstRun"), static_cast<unsigned>(m_firstRun), 1u);
    bag.WriteProperty(QStringLiteral("Font"), m_label->font(), hostFont);
    bag.WriteProperty(QStringLiteral("FontColour"), m_fontColour, 0);
    bag.WriteProperty(QStringLiteral("Visible"), m_faceShown ? 1 : 0, 1);
    ResetCaption();
}

void Command::pollPointer()
{
    QWidget* under = nullptr;
    // A probe, when set, replaces the platform's pointer lookup entirely.
    if (m_probe) {
        under = m_probe();
    } else {
        QPoint pos;
        // When the position cannot be read, under stays null, which counts as the pointer having
        // left.
        if (platform::GetCursorPos(&pos))
            under = platform::WindowFromPoint(pos);
    }
    // The caption label is a child widget, so a pointer over it is still over the button.
    if (under != this && !(under && isAncestorOf(under)))
        PointerLeft();
}

void Command::PointerLeft()
{
    if (!m_enabled)
        return;
    // Only the two hot states change, so the calls repeated at each poll while the pointer is
    // elsewhere redraw nothing. The state is set before DrawFace, which reads it.
    if (m_state == VisualState::Hot) {
        m_state = VisualState::Idle;
        DrawFace(Look::Normal);
    } else if (m_state == VisualState::HotFocused) {
        m_state = VisualState::Focused;
        DrawFace(Look::Selected);
    }
}

void Command::DrawFace(Look look)
{
    // HotFocused is left out on purpose of the rule: the direction stays as it was, reversed when
    // coming from Hot, upright when coming from Focused.
    if (m_state == VisualState::Idle || m_state == VisualState::Focused)
        m_gradientReversed = false;
    else if (m_state == VisualState::Hot)
        m_gradientReversed = true;
    m_look = look;
    // The pieces are laid out in twips: a width of 100 pixels goes in as 1500, and toPixels turns
    // each rectangle back.
    const auto pieces = skinPieces(width() * kTwipsPerPixel, height() * kTwipsPerPixel);
    if (m_face.size() != size())
        m_face = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A widget without area has a null image, and there is nothing to paint on.
    if (!m_face.isNull()) {
        // The gradient does not cover the last row and column, so remains of the previous look
        // would show there without this.
        m_face.fill(Qt::transparent);
        PaintGradient();
        const Skin& skin = skinOf(look);
        QPainter painter(&m_face);
        for (const SkinPiece& piece : pieces) {
            const QRect to = toPixels(piece.destination);
            if (to.width() <= 0 || to.height() <= 0 || skin.over.isNull())
                continue;
            const QRect from = toPixels(piece.source);
            // Set again for each piece, because the cut below leaves the painter in
            // DestinationOut.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(to, skin.over, from);
            // Takes away what is already on the face, gradient included, where cut is opaque. It
            // has to come after the gradient is painted.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(to, skin.cut, from);
        }
    }
    update();
    placeCaption();
}

void Command::PaintGradient()
{
    namespace gdi = platform;
    const int w = m_face.width(), h = m_face.height();
    if (w <= 0 || h <= 0)
        return;
    QColor top = colourOfText(QStringLiteral("&HFFFFFF"));
    QColor bottom = colourOfText(QStringLiteral("&HC6C5D7"));
    if (m_gradientReversed)
        std::swap(top, bottom);
    // Spreads 8 bits over the 16 of a vertex colour: 255 becomes 65280, which still fits.
    const auto channel = [](int v) { return static_cast<std::uint16_t>(v * 256); };
    gdi::TRIVERTEX vertices[2];
    vertices[0] = { 0, 0, channel(top.red()), channel(top.green()), channel(top.blue()), 0 };
    vertices[1] = { w - 1, h - 1, channel(bottom.red()), channel(bottom.green()),
        channel(bottom.blue()), 0 };
    // The two numbers are indices into vertices: the upper left corner, then the lower right.
    const gdi::GRADIENT_RECT rect { 0, 1 };
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, w, h);
    const gdi::HGDIOBJ previous = gdi::SelectObject(dc, bitmap);
    if (gdi::GradientFill(dc, vertices, 2, &rect, 1, gdi::GRADIENT_FILL_RECT_V)) {
        if (const QImage* filled = gdi::dcImage(dc)) {
            // The fill stops short of the last row and column, as the platform's does.
            QPainter painter(&m_face);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), *filled, QRect(0, 0, w - 1, h - 1));
        }
    }
    // The bitmap is taken out of the device context before it is deleted, the order GDI asks for.
    gdi::SelectObject(dc, previous);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(dc);
    update();
}

void Command::RefreshState()
{
    m_label->setEnabled(m_enabled);
    DrawFace(m_enabled ? Look::Normal : Look::Disable);
}

void Command::ResetCaption()
{
    // A disabled control keeps its Disable face, whichever getter or setter calls this.
    if (!m_enabled)
        return;
    m_label->setEnabled(true);
    if (m_firstRun == 0) {
        m_fontColour = 0;
        applyCaptionColour();
    }
    DrawFace(Look::Normal);
}

void Command::placeCaption()
{
    // In twips: top = (height - label height - 20) / 2, the label 195 high.
    const double topTwips = (height() * kTwipsPerPixel - kLabelTwips - 20) / 2.0;
    // For a height of 25 pixels: (375 - 195 - 20) / 2 is 80 twips, which rounds to 5 pixels from
    // the top; the label is 13 pixels high.
    m_label->setGeometry(
        0, qRound(topTwips / kTwipsPerPixel), width(), kLabelTwips / kTwipsPerPixel);
}

void Command::applyCaptionColour()
{
    QPalette p = m_label->palette();
    // The Disabled group is left alone, so the label shows its greyed text once RefreshState
    // disables it.
    p.setColor(QPalette::Active, QPalette::WindowText, rules::colorFromBgr(m_fontColour));
    p.setColor(QPalette::Inactive, QPalette::WindowText, rules::colorFromBgr(m_fontColour));
    m_label->setPalette(p);
}

void Command::paintEvent(QPaintEvent*)
{
    if (!m_faceShown)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_face);
}

void Command::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // DrawFace makes a new image when the size differs, so m_face follows the widget.
    RefreshState();
}

void Command::mousePressEvent(QMouseEvent* event)
{
    if (!m_enabled)
        return;
    if (event->button() == Qt::LeftButton) {
        // setFocus can run focusInEvent at once, which draws a look of its own, so the pressed
        // look is drawn after it.
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        DrawFace(Look::Pressed);
        m_leftButtonDown = true;
    }
}

void Command::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void Command::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held, Qt goes on sending moves from outside the widget; those must not
    // make it hot.
    if (!m_enabled || !rect().contains(event->position().toPoint()))
        return;
    if (m_state == VisualState::Idle) {
        m_state = VisualState::Hot;
        DrawFace(Look::HighLight);
    }
    // With the left button down, a pointer that left and came back does not make the control hot
    // again, which decides whether the release clicks.
    if (m_state == VisualState::Focused && !m_leftButtonDown) {
        m_state = VisualState::HotFocused;
        DrawFace(Look::HighLightSelect);
    }
}

void Command::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_enabled)
        return;
    if (event->button() == Qt::LeftButton) {
        if (m_state == VisualState::Hot)
            DrawFace(Look::Normal);
        else if (m_state == VisualState::HotFocused)
            DrawFace(Look::HighLightSelect);
        m_leftButtonDown = false;
    }
    // A press over a hot button leads to HotFocused, and its release clicks. If a poll finds the
    // pointer elsewhere during the press, the state falls back to Focused and the release does
    // nothing.
    if (m_state != VisualState::Focused)
        emit Click();
}

void Command::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (!m_enabled)
        return;
    // Focus that arrives while hot is taken as coming from a press; otherwise, as with Tab, the
    // selected look is drawn.
    if (m_state == VisualState::Hot) {
        m_state = VisualState::HotFocused;
        DrawFace(Look::Pressed);
    } else {
        m_state = VisualState::Focused;
        DrawFace(Look::Selected);
    }
}

void Command::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (!m_enabled || m_state == VisualState::Idle)
        return;
    // Goes to Idle even with the pointer still over the button; the next move inside makes it hot
    // again.
    m_state = VisualState::Idle;
    DrawFace(Look::Normal);
}

void Command::keyPressEvent(QKeyEvent* event)
{
    // No keyboard activation: Enter and space go to the host like any key.
    event->ignore();
}

void Command::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

Command* makeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h)
{
    auto* button = new Command(parent);
    // Comes before ReadProperties, which draws the face, so that it is drawn at its final size.
    button->setGeometry(x, y, w, h);
    PropertyBag design;
    design.set(QStringLiteral("Caption"), caption);
    design.set(QStringLiteral("Font"), platform::uiFont());
    // Keys not set above take their defaults: enabled, visible, colour 0 and first run 1.
    // Initialize is not called here, so the pointer poll is still stopped when the button is
    // returned.
    button->ReadProperties(design);
    return button;
}

} // namespace karumia::common
