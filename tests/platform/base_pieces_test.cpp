// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/fonts.h"
#include "platform/pointer.h"
#include "platform/program_folder.h"
#include "platform/single_instance.h"

using namespace karumia::platform;

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds)
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstance>(QStringLiteral("karumia"), dir.path());
    ASSERT_TRUE(first->acquire());
    SingleInstance second(QStringLiteral("karumia"), dir.path());
    EXPECT_FALSE(second.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

TEST(SingleInstance, StaleLockOfAGoneProcessIsTakenOver)
{
    QTemporaryDir dir;
    SingleInstance instance(QStringLiteral("karumia"), dir.path());
    {
        // A lock file left by a process that no longer exists.
        QFile stale(instance.lockPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("999999999\nkarumia\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    EXPECT_TRUE(instance.acquire());
}

TEST(ProgramFolder, ExecutableFolderWhenWritable)
{
    setProgramFolderOverride(QString());
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath());
    setProgramFolderOverride(QStringLiteral("/tmp/some/"));
    EXPECT_EQ(programFolder(), QStringLiteral("/tmp/some"));
    EXPECT_EQ(programCacheFolder(), QStringLiteral("/tmp/some"));
    setProgramFolderOverride(QString());
}

TEST(Fonts, UiFontIsSubstitutedByAJapaneseGothic)
{
    installFontSubstitutes();
    const QFont font = uiFont();
    EXPECT_EQ(font.family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);
    const QString used = QFontInfo(font).family();
    EXPECT_TRUE(used == QStringLiteral("IPAPGothic") || used == QStringLiteral("Noto Sans CJK JP"))
        << used.toStdString();
}

TEST(Pointer, HourglassIsASettingNotAStack)
{
    EXPECT_FALSE(isHourglassPointer());
    setHourglassPointer();
    setHourglassPointer();
    EXPECT_TRUE(isHourglassPointer());
    setDefaultPointer();
    EXPECT_FALSE(isHourglassPointer());
}
