// SPDX-License-Identifier: MIT
// The real program on a real X server with pictures of the kinds Qt has no
// reader for here (HEIC, AVIF, JPEG XL): each shows in its cell, in the preview, in the
// viewer and in the show.
#include <gtest/gtest.h>

#include <optional>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/picture_encoders.h"
#include "support/x_session.h"

using namespace karumia::e2e;
using namespace karumia::test;

namespace {

// Writes one flat-coloured picture per entry and a settings file naming their folder, starts the
// program on them, and from then on recognises each picture on the screen by its colour alone. A
// table entry joins the two ends: the ending of the name picks the encoder, the colour is what the
// screen grabs are tested for. So the colours must differ clearly from each other and from the
// green background. The settings must be written before the start, and each viewer closed before
// the next cell is looked for.
struct Kind {
    const char* name;
    QRgb colour;
};

// The ending alone decides: .jxl and .avif have their own coding, and any other name comes out as
// HEIC.
QByteArray encoded(const char* name, const QImage& image)
{
    const QByteArray n(name);
    if (n.endsWith(".jxl"))
        return encodeJxl(image);
    return encodeHeif(image, { .kind = n.endsWith(".avif") ? HeifKind::Avif : HeifKind::Heic });
}

TEST(NewKindsRun, EachShowsInItsCellThePreviewTheViewerAndTheShow)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    // Every position below is a fixed pixel of a screen of this size.
    ASSERT_EQ(x.screenSize(), QSize(1024, 768));
    ProgramCopy copy;
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const Kind kinds[] = {
        { "a.heic", qRgb(230, 20, 20) },
        { "b.avif", qRgb(20, 20, 230) },
        { "c.jxl", qRgb(230, 230, 20) },
    };
    for (const Kind& k : kinds) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(k.colour);
        QFile f(pictures.filePath(k.name));
        const QByteArray bytes = encoded(k.name, image);
        ASSERT_TRUE(!bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) > 0);
    }
    {
        // ﾌｫﾙﾀﾞ, 背景色 (green), 拡張子 and ｲﾝﾀｰﾊﾞﾙ (1 second) in CP932
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // 65280 is 255 * 256, full green with no red or blue, the value the grabs are compared
        // with. The enclosing block closes the file, so its buffer is flushed before the program
        // starts.
        ini.write("[Section]\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(pictures.path())
            + "\r\n\x94\x77\x8c\x69\x90\x46= "
              "65280\r\n\x8a\x67\x92\xa3\x8e\x71=*.heic;*.avif;*.jxl\r\n"
              "\xb2\xdd\xc0\xb0\xca\xde\xd9= 1\r\n");
    }
    auto program = copy.start();
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1;
    })) << "no browser window";

    // Starts right of the preview, which ends at x 304, so a picture shown there is not taken for
    // a cell.
    const QRect list(312, 8, 1024 - 312 - 5, 768 - 8 - 15);
    const QRgb green = qRgb(0, 255, 0);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::optional<QPoint> cell;
        ASSERT_TRUE(waitUntil([&] {
            cell = centreOf(x.grab(list), k.colour, 40, 400);
            return cell.has_value();
        })) << "no cell";
        // The centre counts from the corner of the grab: 60, 50 in it is 372, 58 on the screen.
        const QPoint at = list.topLeft() + *cell;
        xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" });
        // The preview frame at 8, 376, 297 x 297: the picture fills its middle.
        EXPECT_TRUE(waitUntil([&] {
            const QImage s = x.grab(QRect(8, 376, 297, 297));
            return !s.isNull() && near(s.pixel(148, 148), k.colour)
                && near(s.pixel(30, 148), k.colour);
        })) << "not in the preview";

        xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
        // 400 x 300 on 1024 x 768: unscaled at 312, 234 on green.
        EXPECT_TRUE(waitUntil([&] {
            const QImage s = x.grab(QRect(0, 0, 1024, 768));
            // (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234: 313, 235 lies just inside the
            // picture and 310 just outside, so an enlarged one fails.
            return !s.isNull() && near(s.pixel(512, 384), k.colour)
                && near(s.pixel(313, 235), k.colour) && near(s.pixel(310, 384), green)
                && near(s.pixel(0, 0), green);
        })) << "not in the viewer";
        xdotool({ "key", "shift" });
        // The corner stays green while the viewer covers it.
        EXPECT_TRUE(waitUntil([&] { return !near(x.grab(QRect(0, 0, 1, 1)).pixel(0, 0), green); }))
            << "the viewer did not close";
    }

    // ｽﾗｲﾄﾞｼｮｰ at 88, 344: every picture comes in turn, a second each.
    xdotool({ "mousemove", "124", "355", "sleep", "0.3", "mousemove", "126", "356", "click", "1" });
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(waitUntil([&] {
            const QImage s = x.grab(QRect(0, 0, 1024, 768));
            return !s.isNull() && near(s.pixel(512, 384), k.colour)
                && near(s.pixel(310, 384), green);
        })) << "not in the show";
    }
    xdotool({ "click", "1" });
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).empty();
    })) << "the show did not end";

    const auto browser = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
    ASSERT_EQ(browser.size(), 1u);
    // Closed by request, not killed, so the exit code is the program's own.
    x.requestClose(browser[0].id);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
