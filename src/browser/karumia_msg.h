// SPDX-License-Identifier: MIT
// Karumia_msg: the waiting window, a fixed picture that stands centred on the
// screen while a folder is read. It takes no input.
#pragma once

#include <QImage>
#include <QWidget>

namespace karumia::browser {

class Karumia_msg : public QWidget {
    Q_OBJECT
public:
    explicit Karumia_msg(QWidget* parent = nullptr);
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 138;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

} // namespace karumia::browser
