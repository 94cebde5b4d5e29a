// SPDX-License-Identifier: MIT
#include "browser/karumia_msg.h"
#include "platform/desktop/screens.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "browser/assets.h"
#include "browser/layout.h"
#include "common/accessible.h"
#include "platform/desktop/window_manager.h"
#include "rules/centring.h"

namespace karumia::browser {

Karumia_msg::Karumia_msg(QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus)
    , m_picture(waitPicture())
{
    common::announceAsWindow(this);
    // Together with the no-focus flag above, this leaves keyboard focus and activation with the
    // window in use when the wait begins.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowTitle(QStringLiteral("かるみあ"));
    // What its picture says.
    setAccessibleName(QStringLiteral("しばらくお待ちください"));
    setAccessibleDescription(QStringLiteral("フォルダを読み込んでいます"));
    platform::keepOutOfTaskBar(this);
    setFixedSize(kWidth, kHeight);
    QPalette p = palette();
    // Shows wherever the picture leaves the fixed-size window uncovered.
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // With no screen to centre on, the window keeps its default place.
    if (QScreen* screen = platform::homeScreen()) {
        const QRect s = screen->geometry();
        // Screen geometry is in desktop coordinates: on a second screen that starts at x = 1920,
        // leaving out s.x() would put the window on the first.
        move(s.x() + rules::centredOffset(s.width(), kWidth),
            s.y() + rules::centredOffset(s.height(), kHeight));
    }
}

void Karumia_msg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn unscaled from the top left corner, from the copy taken at construction.
    painter.drawImage(0, 0, m_picture);
}

} // namespace karumia::browser
