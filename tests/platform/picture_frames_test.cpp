// SPDX-License-Identifier: MIT
// The frames of moving pictures, one at a time: the delays and plays each file
// asks for, the end on the last good frame of a damaged file, still pictures
// left alone, and a file of two thousand frames never held whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/memory_use.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_frames.h"
#include "support/icc_fixtures.h"
#include "support/picture_encoders.h"

using namespace karumia::platform;
using karumia::test::MovingFrame;
using std::chrono::milliseconds;

namespace {

QImage solid(QRgb colour, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kWhite = qRgb(255, 255, 255);

// Stored delays of 1 and 10 ms (GIF: 0 and 1 hundredth) and 250 ms. Not 0 ms:
// a JPEG XL frame of no duration is a layer of the next, never shown alone.
std::vector<MovingFrame> threeColours(QRgb third = kBlue)
{
    return { { solid(kRed), 1 }, { solid(kGreen), 10 }, { solid(third), 250 } };
}

// The file of each kind, its first play's frames as threeColours, plays times over.
struct Kind {
    const char* name;
    std::function<QByteArray(const std::vector<MovingFrame>&, int plays)> encode;
};

const Kind kKinds[] = {
    { "gif",
        [](const std::vector<MovingFrame>& f, int plays) {
            // NETSCAPE2.0 counts repeats after the first play; without it, one play.
            const int loops = plays == 0 ? 0 : plays == 1 ? -1 : plays - 1;
            return karumia::test::encodeGif(f.front().image.size(), f, loops);
        } },
    { "webp", &karumia::test::encodeMovingWebp },
    { "apng",
        [](const std::vector<MovingFrame>& f, int plays) {
            return karumia::test::encodeApng(f, plays);
        } },
    { "jxl", &karumia::test::encodeMovingJxl },
};

struct Shown {
    QRgb colour;
    milliseconds delay;
};

// Every frame next() gives, at most limit of them; the colour of each at its middle.
std::vector<Shown> play(PictureFrames& frames, int limit = 64)
{
    std::vector<Shown> shown;
    while (int(shown.size()) < limit) {
        const std::optional<PictureFrame> frame = frames.next();
        if (!frame)
            break;
        EXPECT_EQ(frame->image.size(), frames.size());
        EXPECT_TRUE(frame->image.format() == QImage::Format_RGB32
            || frame->image.format() == QImage::Format_ARGB32);
        const QImage& image = frame->image;
        shown.push_back({ image.pixel(image.width() / 2, image.height() / 2), frame->delay });
    }
    return shown;
}

std::vector<QRgb> coloursOf(const std::vector<Shown>& shown)
{
    std::vector<QRgb> colours;
    for (const Shown& s : shown)
        colours.push_back(s.colour | 0xFF000000);
    return colours;
}

std::int64_t residentBytes()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    const int got = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return got == 2 ? std::int64_t(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}

class MovingPictures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_TRUE(karumia::testing::writeFile(path, bytes));
        return path;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(FrameDelay, TenMillisecondsAndLessStandAsBrowsersShowThem)
{
    const struct {
        std::int64_t stored;
        std::int64_t shown;
    } cases[] = { { 0, 100 }, { 1, 100 }, { 10, 100 }, { 11, 11 }, { 20, 20 }, { 250, 250 },
        { -5, 100 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(shownFrameDelay(c.stored), milliseconds(c.shown));
    }
}

TEST_F(MovingPictures, EachKindPlaysItsFramesWithTheirDelaysAsManyTimesAsItAsks)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const QString path
            = write(QStringLiteral("twice.") + kind.name, kind.encode(threeColours(), 2));
        // The cell, the preview and the show load the first frame, as ever.
        const std::optional<Picture> still = loadPicture(path);
        ASSERT_TRUE(still);
        EXPECT_EQ(still->image().pixel(20, 15) | 0xFF000000, kRed);
        const std::unique_ptr<PictureFrames> frames = PictureFrames::open(path);
        ASSERT_TRUE(frames);
        EXPECT_EQ(frames->format(), kind.name);
        EXPECT_EQ(frames->size(), QSize(40, 30));
        EXPECT_EQ(frames->plays(), 2);
        // The first frame, shown by the still loader, stands for its own delay.
        EXPECT_EQ(frames->firstDelay(), milliseconds(100));
        const std::vector<Shown> shown = play(*frames);
        EXPECT_EQ(coloursOf(shown), (std::vector<QRgb> { kGreen, kBlue, kRed, kGreen, kBlue }));
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[0].delay, milliseconds(100));
        EXPECT_EQ(shown[1].delay, milliseconds(250));
        EXPECT_EQ(shown[2].delay, milliseconds(100));
        // Over for good.
        EXPECT_FALSE(frames->next());

        const QString once
            = write(QStringLiteral("once.") + kind.name, kind.encode(threeColours(), 1));
        const std::unique_ptr<PictureFrames> onePlay = PictureFrames::open(once);
        ASSERT_TRUE(onePlay);
        EXPECT_EQ(coloursOf(play(*onePlay)), (std::vector<QRgb> { kGreen, kBlue }));

        const QString ever
            = write(QStringLiteral("ever.") + kind.name, kind.encode(threeColours(), 0));
        const std::unique_ptr<PictureFrames> forEver = PictureFrames::open(ever);
        ASSERT_TRUE(forEver);
        EXPECT_EQ(forEver->plays(), 0);
        EXPECT_EQ(play(*forEver, 30).size(), 30u);
    }
}

TEST_F(MovingPictures, AGifWithoutALoopCountPlaysOnce)
{
    const QString path
        = write("plain.gif", karumia::test::encodeGif(QSize(40, 30), threeColours(), -1));
    const std::unique_ptr<PictureFrames> frames = PictureFrames::open(path);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->plays(), 1);
    EXPECT_EQ(coloursOf(play(*frames)), (std::vector<QRgb> { kGreen, kBlue }));
}

TEST_F(MovingPictures, ADamagedFrameEndsTheAnimationOnTheLastGoodOne)
{
    // Four frames played for ever: red, green, then white and blue.
    std::vector<MovingFrame> four = threeColours(kWhite);
    four.push_back({ solid(kBlue), 100 });
    const QByteArray gif = karumia::test::encodeGif(QSize(40, 30), four, 0);
    const QByteArray apng = karumia::test::encodeApng(four, 0);
    // The data of the third frame starts after the second's end.
    const auto gifThird = [&] {
        qsizetype at = 0;
        for (int i = 0; i < 3; ++i)
            at = gif.indexOf(',', gif.indexOf("\x21\xF9\x04", at) + 8);
        return at;
    }();
    ASSERT_GT(gifThird, 0);
    const qsizetype apngThird = apng.indexOf("fdAT", apng.indexOf("fdAT") + 4);
    ASSERT_GT(apngThird, 0);
    QByteArray apngBadCrc = apng;
    apngBadCrc[apngThird + 10] = char(apngBadCrc[apngThird + 10] ^ 0x55);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // Qt's reader would hand out the third frame half white, half green.
        { "cut_in_third.gif", gif.left(gifThird + 25) },
        { "cut_before_third.gif", gif.left(gifThird - 1) },
        { "cut_in_third.png", apng.left(apngThird + 30) },
        { "bad_crc_in_third.png", apngBadCrc },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<PictureFrames> frames = PictureFrames::open(write(c.name, c.bytes));
        ASSERT_TRUE(frames);
        EXPECT_EQ(coloursOf(play(*frames)), (std::vector<QRgb> { kGreen }));
        EXPECT_FALSE(frames->next());
    }

    // A cut JPEG XL ends somewhere in its first play, never after it.
    const QByteArray jxl = karumia::test::encodeMovingJxl(four, 0);
    for (const qsizetype cut : { jxl.size() * 3 / 4, jxl.size() - 4 }) {
        SCOPED_TRACE(cut);
        if (const auto frames = PictureFrames::open(write("cut.jxl", jxl.left(cut)))) {
            const std::vector<QRgb> shown = coloursOf(play(*frames));
            const std::vector<QRgb> whole { kGreen, kWhite, kBlue };
            ASSERT_LE(shown.size(), whole.size());
            EXPECT_TRUE(std::equal(shown.begin(), shown.end(), whole.begin()));
        }
    }
}

TEST_F(MovingPictures, StillPicturesAndOthersAreNoMovingPicture)
{
    QByteArray png, jpeg, webp;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        solid(kRed).save(&buffer, "PNG");
    }
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        solid(kRed).save(&buffer, "JPEG");
    }
    {
        QBuffer buffer(&webp);
        buffer.open(QIODevice::WriteOnly);
        solid(kRed).save(&buffer, "WEBP");
    }
    // A GIF whose screen claims 65535 x 65535 pixels: over the pixel limit.
    QByteArray huge = karumia::test::encodeGif(QSize(40, 30), threeColours(), 0);
    huge[6] = huge[7] = huge[8] = huge[9] = char(0xFF);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "one_frame.gif", karumia::test::encodeGif(QSize(40, 30), { { solid(kRed), 100 } }, 0) },
        { "still.png", png },
        { "one_frame.png", karumia::test::encodeApng({ { solid(kRed), 100 } }, 0) },
        { "still.jpg", jpeg },
        { "still.webp", webp },
        { "still.jxl", karumia::test::encodeJxl(solid(kRed)) },
        { "huge.gif", huge },
        { "garbage.gif", QByteArray("GIF89a") + QByteArray(100, '\xFF') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PictureFrames::open(write(c.name, c.bytes)));
    }
    EXPECT_FALSE(PictureFrames::open(m_dir.filePath("missing.gif")));
    ASSERT_TRUE(karumia::testing::writeFile(m_dir.filePath("empty.gif"), QByteArray()));
    EXPECT_FALSE(PictureFrames::open(m_dir.filePath("empty.gif")));
}

TEST_F(MovingPictures, AnApngWhoseStillPictureIsApartPlaysEveryFrameAfterIt)
{
    const QString path
        = write("apart.png", karumia::test::encodeApng(threeColours(), 1, solid(kWhite)));
    // The still loader shows the picture apart.
    const std::optional<Picture> still = loadPicture(path);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->image().pixel(20, 15) | 0xFF000000, kWhite);
    const std::unique_ptr<PictureFrames> frames = PictureFrames::open(path);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->firstDelay(), milliseconds(0));
    EXPECT_EQ(coloursOf(play(*frames)), (std::vector<QRgb> { kRed, kGreen, kBlue }));
}

TEST_F(MovingPictures, ApngFramesAreLaidOverOneAnotherAsTheirControlsSay)
{
    // On red: green at 5, 5 put back afterwards; half-transparent blue at
    // 20, 10 laid over and cleared afterwards; then a white dot.
    QImage halfBlue(10, 10, QImage::Format_ARGB32);
    halfBlue.fill(qRgba(0, 0, 255, 128));
    MovingFrame green { solid(kGreen, QSize(10, 10)), 100, QPoint(5, 5) };
    green.dispose = 2; // previous
    MovingFrame blue { halfBlue, 100, QPoint(20, 10) };
    blue.dispose = 1; // background
    blue.blend = 1; // over
    const std::vector<MovingFrame> frames { { solid(kRed), 100 }, green, blue,
        { solid(kWhite, QSize(1, 1)), 100, QPoint(0, 0) } };
    const std::unique_ptr<PictureFrames> moving
        = PictureFrames::open(write("controls.png", karumia::test::encodeApng(frames, 1)));
    ASSERT_TRUE(moving);
    const std::optional<PictureFrame> second = moving->next();
    const std::optional<PictureFrame> third = moving->next();
    const std::optional<PictureFrame> fourth = moving->next();
    ASSERT_TRUE(second && third && fourth);
    EXPECT_EQ(second->image.pixel(5, 5), kGreen);
    EXPECT_EQ(second->image.pixel(14, 14), kGreen);
    EXPECT_EQ(second->image.pixel(15, 15), kRed);
    // The green part is red again; the blue lies over red.
    EXPECT_EQ(third->image.pixel(10, 10), kRed);
    const QRgb over = third->image.pixel(25, 15);
    EXPECT_NEAR(qRed(over), 127, 2);
    EXPECT_EQ(qGreen(over), 0);
    EXPECT_NEAR(qBlue(over), 128, 2);
    EXPECT_EQ(qAlpha(over), 255);
    // The blue part cleared to nothing; the rest as it was.
    EXPECT_EQ(qAlpha(fourth->image.pixel(25, 15)), 0);
    EXPECT_EQ(fourth->image.pixel(0, 0), kWhite);
    EXPECT_EQ(fourth->image.pixel(10, 10), kRed);
    EXPECT_FALSE(moving->next());
}

TEST_F(MovingPictures, FramesTakeTheColoursOfTheFilesProfileAsTheStillPictureDoes)
{
    const QByteArray adobe = karumia::testing::colordProfile("AdobeRGB1998.icc");
    if (adobe.isEmpty())
        GTEST_SKIP() << "colord-data is not installed";
    QByteArray apng = karumia::test::encodeApng(
        { { solid(qRgb(40, 200, 60)), 100 }, { solid(kBlue), 100 } }, 0);
    // iCCP right after IHDR, as the still picture's own file has it.
    uLongf size = compressBound(uLong(adobe.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
        reinterpret_cast<const Bytef*>(adobe.constData()), uLong(adobe.size()));
    packed.truncate(qsizetype(size));
    apng.insert(8 + 25, karumia::testing::pngChunk("iCCP", QByteArray("icc\0\0", 5) + packed));
    const QString path = write("adobe.png", apng);

    const std::optional<Picture> still = loadPicture(path);
    ASSERT_TRUE(still);
    const QRgb stillColour = still->image().pixel(20, 15);
    ASSERT_FALSE(karumia::testing::nearColour(stillColour, qRgb(40, 200, 60), 8))
        << "the profile changes nothing";
    const std::unique_ptr<PictureFrames> frames = PictureFrames::open(path);
    ASSERT_TRUE(frames);
    ASSERT_TRUE(frames->next()); // the second
    const std::optional<PictureFrame> firstAgain = frames->next();
    ASSERT_TRUE(firstAgain);
    EXPECT_EQ(firstAgain->image.pixel(20, 15) | 0xFF000000, stillColour | 0xFF000000);
}

TEST_F(MovingPictures, TwoThousandFramesAreDecodedOneAtATimeNeverHeldWhole)
{
    // 320 x 240 frames in turns of colour: 600 MB if they were all held.
    const QSize side(320, 240);
    std::vector<MovingFrame> many;
    const QRgb colours[] = { kRed, kGreen, kBlue, kWhite };
    for (int i = 0; i < 2000; ++i)
        many.push_back({ solid(colours[i % 4], side), 20 });
    const QString path = write("many.gif", karumia::test::encodeGif(side, many, -1));
    many.clear();

    const std::int64_t before = residentBytes();
    ASSERT_GT(before, 0);
    const std::unique_ptr<PictureFrames> frames = PictureFrames::open(path);
    ASSERT_TRUE(frames);
    std::int64_t most = before;
    int count = 0;
    while (const std::optional<PictureFrame> frame = frames->next()) {
        ++count;
        ASSERT_EQ(frame->image.pixel(10, 10) | 0xFF000000, colours[count % 4]) << count;
        // Each frame's decode holds its share of the budget only while it runs.
        EXPECT_EQ(DecodeMemory::shared().held(), 0);
        most = std::max(most, residentBytes());
    }
    EXPECT_EQ(count, 1999);
    EXPECT_LT(most - before, std::int64_t(64) << 20);
}
