// SPDX-License-Identifier: MIT
// The reference of the first screen from exec: a bare Qt program that lists
// a folder and shows its files in a list of the browser's geometry (the same
// place on the screen, the same icon size and spacing), the cells made by the
// browser's own cell maker on a thread pool, in list order, each set as it
// comes:
//   first_screen_reference FOLDER
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QThreadPool>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    // The browser's font, so as many captions fit as in its list.
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(9.75);
    window.setFont(font);
    window.setFixedSize(area.size());
    window.move(area.topLeft());
    auto* list = new QListWidget(&window);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(120, 120));
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    list->setSpacing(4);
    list->setWordWrap(true);
    list->setGeometry(312, 8, area.width() - 317, area.height() - 23);
    const QStringList names = folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Every item as big as its cell will be, before the cell comes.
    QPixmap empty(120, 120);
    empty.fill(Qt::transparent);
    for (const QString& name : names)
        list->addItem(new QListWidgetItem(QIcon(empty), name));
    window.show();
    const QImage tile = karumia::browser::thumbnailTile();
    const QImage invalid = karumia::browser::invalidCell(tile);
    for (int i = 0; i < names.size(); ++i)
        QThreadPool::globalInstance()->start([&, i, path = folder.filePath(names[i])] {
            QImage cell = karumia::browser::makeCell(path, tile, invalid);
            QMetaObject::invokeMethod(
                list,
                [list, i, cell = std::move(cell)] {
                    list->item(i)->setIcon(QIcon(QPixmap::fromImage(cell)));
                },
                Qt::QueuedConnection);
        });
    const int rc = QApplication::exec();
    QThreadPool::globalInstance()->clear();
    QThreadPool::globalInstance()->waitForDone();
    return rc;
}
