// SPDX-License-Identifier: MIT
// Where the settings dialog stands, the numbers of its repeat box, and where
// its link finds the help page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "settings/help_page.h"
#include "settings/setting_rules.h"

using namespace karumia::settings;

namespace {

TEST(DialogPosition, CentredAcrossAndOneThirdDown)
{
    struct Case {
        QRect screen;
        QPoint expected;
    } cases[] = {
        { { 0, 0, 1024, 768 }, { 315, 146 } }, // (1024-394)/2, (768-329)/3 = 146.33
        { { 0, 0, 1025, 770 }, { 315, 147 } }, // odd spare width: the half pixel dropped
        { { 0, 0, 1920, 1080 }, { 763, 250 } }, // (1080-329)/3 = 250.33
        { { 1024, 0, 800, 600 }, { 1227, 90 } }, // a second screen to the right
        { { 0, 0, 300, 200 }, { -47, -43 } }, // smaller than the dialog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.width());
        EXPECT_EQ(dialogPosition(c.screen, QSize(394, 329)), c.expected);
    }
}

TEST(RepeatBox, TextOfTheTrack)
{
    EXPECT_EQ(RepeatText(0), QString());
    EXPECT_EQ(RepeatText(5), QStringLiteral("5"));
    EXPECT_EQ(RepeatText(30), QStringLiteral("30"));
    EXPECT_EQ(RepeatText(-3), QStringLiteral("-3"));
}

TEST(RepeatBox, TextReadBackOnAccept)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        { "5", 5 }, { "", 0 }, { "abc", 0 }, { "5a", 0 }, { "2.5", 2 }, { "3.5", 4 },
        { "-2.5", -2 }, { "2.51", 3 }, { " 7 ", 7 }, { "+8", 8 }, { ".5", 0 }, { "1e1", 10 },
        { "1.2.3", 0 }, { "99999", 32767 }, // beyond 16 bits: held at the range's end
        { "-40000", -32768 }, { "32767.5", 32767 }, { "1e400", 32767 }, { "-", 0 },
        { "０５", 0 }, // full-width digits are no number here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RepeatFromText(QString::fromUtf8(c.text)), c.expected);
    }
}

} // namespace

TEST(HelpPage, FoundBesideTheProgramAsInstalledOrInTheBuildTree)
{
    QTemporaryDir dir;
    const auto page = [&dir](const QString& relative) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html lang=\"ja\"></html>");
        return path;
    };
    // Installed: <prefix>/bin/karumia beside <prefix>/share/karumia/help.
    QDir().mkpath(dir.filePath(QStringLiteral("usr/bin")));
    EXPECT_TRUE(helpPageFor(dir.filePath(QStringLiteral("usr/bin"))).isEmpty());
    const QString installed = page(QStringLiteral("usr/share/karumia/help/index.html"));
    EXPECT_EQ(helpPageFor(dir.filePath(QStringLiteral("usr/bin"))), installed);
    // The build tree: build/karumia above build/share/karumia/help.
    const QString built = page(QStringLiteral("build/share/karumia/help/index.html"));
    EXPECT_EQ(helpPageFor(dir.filePath(QStringLiteral("build"))), built);
    // A folder of that name is no page.
    QDir().mkpath(dir.filePath(QStringLiteral("odd/share/karumia/help/index.html")));
    EXPECT_TRUE(helpPageFor(dir.filePath(QStringLiteral("odd"))).isEmpty());
    EXPECT_TRUE(helpPageFor(QString()).isEmpty());
}
