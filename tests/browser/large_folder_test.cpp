// SPDX-License-Identifier: MIT
// A folder of a few thousand files on the real browser window, offscreen: the
// file list and the thumbnail list against a reference built here the plain way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/command.h"
#include "common/karumia_api.h"
#include "platform/desktop/pointer.h"
#include "support/browser_window_fixture.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

// CRC-32 a bit at a time, as the standard defines it.
std::uint32_t referenceCrc(const QByteArray& bytes)
{
    // The register starts as all ones and is inverted on return, so an empty array comes back as
    // 0. The polynomial constant is in reflected form, which is why the loop shifts right and
    // tests the lowest bit.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xFF would widen to 0xFFFFFFFF and disturb the
        // upper 24 bits; the cast keeps the change to the low eight.
        crc ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Upper-case hexadecimal without leading zeros; an empty file gives "0".
QString referenceText(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QStringLiteral("0")
                           : QString::number(referenceCrc(bytes), 16).toUpper();
}

QByteArray contents(const QString& path)
{
    // A file that cannot be opened also gives an empty array, so referenceText() returns "0" for
    // it just as for an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A Copy repeats the bytes of the first planned file under its own name: equal checksums,
// different keys.
enum class Kind { Picture, Gif, NotAPicture, Empty, Copy };

struct Planned {
    QString name;
    Kind kind;
    QColor colour;
    QSize size;
};

// Zero-padded numbers, one letter case: the same order by plain comparison and
// by a natural, locale-aware one.
std::vector<Planned> plan(int count)
{
    std::vector<Planned> files;
    for (int i = 0; i < count; ++i) {
        // Of every ten files six are bitmaps and one each is of the other kinds. Index 0 is a
        // Picture, so files.front() is a real picture for the copies to repeat.
        const Kind kind = i % 10 < 6 ? Kind::Picture
            : i % 10 == 6            ? Kind::Gif
            : i % 10 == 7            ? Kind::NotAPicture
            : i % 10 == 8            ? Kind::Empty
                                     : Kind::Copy;
        const char* ext = kind == Kind::Gif ? "gif" : kind == Kind::NotAPicture ? "jpg" : "bmp";
        // Sizes run from 8 x 6 to 48 x 34. File 45, for instance, is 12 x 22, from 45 % 41 = 4 and
        // 45 % 29 = 16. Five digits keep name order equal to index order up to 99999.
        files.push_back(
            { QStringLiteral("p%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(ext)),
                kind, QColor::fromRgb(qRgb((i * 37) % 256, (i * 11) % 256, (i * 3) % 256)),
                QSize(8 + i % 41, 6 + i % 29) });
    }
    return files;
}

// The tests call make(), then load(), and only then Dir1->setPath() on the large folder. The
// window comes up in an empty folder first, so a test can connect to its signals before the long
// load begins.
class LargeFolder : public testsupport::BrowserWindowFixture {
protected:
    // Writes the planned files, and beside them what the list must leave out.
    QString make(const std::vector<Planned>& files)
    {
        const QString f = m_dir.filePath(QStringLiteral("large"));
        QDir().mkpath(f);
        const QString first = f + QLatin1Char('/') + files.front().name;
        for (const Planned& p : files) {
            const QString path = f + QLatin1Char('/') + p.name;
            switch (p.kind) {
            case Kind::Picture:
            case Kind::Gif:
                EXPECT_TRUE(writePicture(path, p.size, p.colour)) << qPrintable(p.name);
                break;
            case Kind::NotAPicture:
                writeBytes(path, p.name.toLatin1());
                break;
            case Kind::Empty:
                writeBytes(path, QByteArray());
                break;
            case Kind::Copy:
                // This reads the first file back from disk, which works because the loop has
                // written index 0 before it reaches the first copy at index 9.
                writeBytes(path, contents(first));
                break;
            }
        }
        // Each of these is left out for a different reason: an extension outside the filter, a
        // leading dot, and a folder whose name matches *.bmp.
        writeBytes(f + QStringLiteral("/notes.txt"), "not listed");
        writeBytes(f + QStringLiteral("/.p99999.bmp"), "hidden");
        QDir().mkpath(f + QStringLiteral("/sub.bmp"));
        return f;
    }
    std::unique_ptr<Karumia_main> load()
    {
        const QString start = m_dir.filePath(QStringLiteral("start"));
        QDir().mkpath(start);
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, start, SettingsFilePath());
        // The filter takes in the three extensions that plan() hands out, so none of the planned
        // files drops out because of its name.
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter,
            QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"), SettingsFilePath());
        return loadWindow();
    }
};

} // namespace

TEST_F(LargeFolder, ListsAndThumbnailsMatchTheReference)
{
    const std::vector<Planned> files = plan(3000);
    const QString f = make(files);
    auto w = load();
    // The results are checked straight after this call, without waiting: the whole load has to be
    // done when setPath() returns.
    ASSERT_TRUE(w->Dir1->setPath(f));

    QStringList names;
    for (const Planned& p : files)
        names << p.name;
    // Plain comparison leaves the planned order unchanged, and the loop below relies on that when
    // it uses one index for both names and files.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(w->File1->fileNames(), names);
    ASSERT_EQ(w->LVPic->count(), names.size());
    ASSERT_EQ(w->ImgThumb.count(), names.size());
    EXPECT_EQ(w->Dict.size(), names.size());

    const QImage tile = thumbnailTile();
    const QImage invalid = invalidCell(tile);
    QByteArray concatenation;
    for (int i = 0; i < names.size(); ++i) {
        const Planned& p = files[std::size_t(i)]; // planned in name order
        SCOPED_TRACE(p.name.toStdString());
        const QString key = f + QLatin1Char('/') + p.name;
        const QString text = referenceText(contents(key));
        // The texts are joined in list order with nothing between them, so "0" followed by "1A"
        // adds "01A". The list's tag is the checksum of this joined text, so it depends on the
        // order as well as the contents.
        concatenation += text.toLatin1();
        ASSERT_EQ(w->LVPic->item(i)->text(), p.name);
        ASSERT_EQ(w->LVPic->item(i)->data(Karumia_main::KeyRole).toString(), key);
        ASSERT_EQ(w->ImgThumb.key(i), key);
        ASSERT_EQ(w->Dict.value(key), text);
        ASSERT_EQ(w->ImgThumb.entryTag(i), text);

        // Every 7th cell whole: the picture's colour inside its bordered rectangle,
        // the invalid-picture cell for the rest; and its icon paints that cell.
        if (i % 7)
            continue;
        // Seven and ten share no factor, so the sampled cells reach all five kinds: 0 is a
        // Picture, 7 is NotAPicture, 28 is Empty, 49 is a Copy and 56 is a Gif.
        const QImage cell = w->ImgThumb.at(i).cell;
        ASSERT_EQ(cell.size(), QSize(120, 120));
        if (p.kind == Kind::NotAPicture || p.kind == Kind::Empty) {
            EXPECT_EQ(cell, invalid);
        } else {
            // A copy shows the first file's picture, so the colour and size planned under its own
            // index do not apply.
            const Planned& drawn = p.kind == Kind::Copy ? files.front() : p;
            const QRect r = *cellPictureRect(drawn.size.width(), drawn.size.height());
            EXPECT_EQ(cell.pixel(r.topLeft()), 0xFF000000u);
            // QRect::bottomRight() is the last pixel inside the rectangle, so this is still the
            // border and not the tile beyond it.
            EXPECT_EQ(cell.pixel(r.bottomRight()), 0xFF000000u);
            EXPECT_EQ(cell.pixel(r.center()), drawn.colour.rgb());
            EXPECT_EQ(cell.pixel(2, 2), tile.pixel(2, 2));
        }
        // QImage comparison also compares the pixel format, and a pixmap may hand back another one
        // than the cell's.
        const QImage icon = w->LVPic->item(i)->icon().pixmap(120, 120).toImage().convertToFormat(
            QImage::Format_RGB32);
        EXPECT_EQ(icon, cell);
    }
    EXPECT_EQ(w->ImgThumb.tag, referenceText(concatenation));
    // The 600 files that are empty or no pictures must not raise a message; they only get the
    // invalid cell.
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->messageShown());
}

// The end button is taken while the cells go into the list, and ends it at once.
TEST_F(LargeFolder, TheEndButtonDuringTheThumbnailPassEndsIt)
{
    const std::vector<Planned> files = plan(2000);
    const QString f = make(files);
    auto w = load();
    bool clicked = false;
    // A filled thumbnail list and a visible bar show that the pass is under way. The flag is set
    // before the click is queued, so later values do not queue a second one.
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        if (!clicked && value >= 100 && w->PB1->isVisible() && w->LVPic->count() > 0) {
            clicked = true;
            // The click waits for the event loop instead of running inside the signal. The test
            // runs no loop of its own before its checks, so the load itself has to process events
            // for the click to arrive.
            QTimer::singleShot(0, w.get(), [&] { QTest::mouseClick(w->Cmd_End, Qt::LeftButton); });
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(f));
    // Without this, a load that never met the condition would leave the test checking an
    // undisturbed run.
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(w->unloaded());
    EXPECT_LT(w->ImgThumb.count(), int(files.size()));
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->PicImg->isVisible());
    EXPECT_FALSE(platform::isHourglassPointer());
    EXPECT_FALSE(w->messageShown());
}

// A folder change while the cells go into the list takes over: everything
// ends describing the folder asked for last.
TEST_F(LargeFolder, AChangeDuringTheThumbnailPassTakesOver)
{
    const QString a = make(plan(2000));
    const QString b = m_dir.filePath(QStringLiteral("b"));
    QDir().mkpath(b);
    writeBytes(b + QStringLiteral("/b1.jpg"), "abc");
    writeBytes(b + QStringLiteral("/b2.jpg"), "ob");
    auto w = load();
    bool changed = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        // The path check ties the change to the load of the first folder. FilePath carries a
        // trailing slash, hence the one added here.
        if (!changed && value >= 100 && w->PB1->isVisible() && w->LVPic->count() > 0
            && w->FilePath == a + QLatin1Char('/')) {
            changed = true;
            // This second setPath() runs while the outer one is still on the stack, and the outer
            // call must still return true.
            QTimer::singleShot(0, w.get(), [&] { w->Dir1->setPath(b); });
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(a));
    ASSERT_TRUE(changed);
    EXPECT_EQ(w->FilePath, b + QLatin1Char('/'));
    ASSERT_EQ(w->LVPic->count(), 2);
    ASSERT_EQ(w->ImgThumb.count(), 2);
    EXPECT_EQ(w->LVPic->item(1)->text(), QStringLiteral("b2.jpg"));
    EXPECT_EQ(w->ImgThumb.key(0), b + QStringLiteral("/b1.jpg"));
    EXPECT_EQ(w->Dict.size(), 2);
    // The tag covers the checksum texts of b1.jpg and b2.jpg alone; any text left over from the
    // first folder would change it.
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("C6043C0B"));
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->PicImg->isVisible());
    EXPECT_FALSE(w->messageShown());
}
