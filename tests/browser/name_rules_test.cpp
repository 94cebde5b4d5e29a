// SPDX-License-Identifier: MIT
// Names in the order a person expects: numbers by value, letter case ignored,
// in the user's locale. The lists that show them are in name_order_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QLocale>

#include "browser/name_rules.h"

using karumia::browser::sortNames;

namespace {

QStringList shuffled(QStringList names)
{
    // The fixed seed repeats the same shuffles on each run with the same library, so a failure can
    // be reproduced.
    std::mt19937 random(3);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

// sortNames() takes no locale, so the parameter is set as the process-wide default. TearDown puts
// the system's back, or later tests in the same process would run under the last one.
class NameOrder : public ::testing::TestWithParam<QLocale> {
protected:
    void SetUp() override { QLocale::setDefault(GetParam()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_P(NameOrder, NumbersByValueAndLetterCaseIgnored)
{
    // IMG_0011 counts as 11 and so stands between 10 and 200 despite its zeros. A bare "x" comes
    // before its numbered forms, and digits come before letters.
    const QStringList cases[] = {
        { "写真1.jpg", "写真2.jpg", "写真10.jpg", "写真100.jpg" },
        { "IMG_9.JPG", "img_10.jpg", "IMG_0011.jpg", "img_200.JPG" },
        { "apple.bmp", "Banana.bmp", "cherry.bmp", "Date.bmp" },
        // Names equal but for letter case stand in a fixed order.
        { "A.jpg", "a.jpg", "b.jpg" },
        { "2020-1-5.gif", "2020-1-12.gif", "2020-2-1.gif", "2021.gif" },
        { "x", "x1", "x2", "x10", "xa" },
    };
    for (const QStringList& expected : cases) {
        SCOPED_TRACE(expected.join(u' ').toStdString());
        QStringList names = shuffled(expected);
        sortNames(names);
        EXPECT_EQ(names, expected);
        // A second starting order: names that tie but for case, such as A.jpg and a.jpg, must not
        // keep the order they came in.
        std::reverse(names.begin(), names.end());
        sortNames(names);
        EXPECT_EQ(names, expected);
    }
}

// The underscore is taken out of names such as ja_JP, giving jaJP as the test's suffix.
INSTANTIATE_TEST_SUITE_P(Locales, NameOrder,
    ::testing::Values(QLocale::c(), QLocale(QLocale::Japanese, QLocale::Japan),
        QLocale(QLocale::German, QLocale::Germany)),
    [](const auto& info) { return info.param.name().replace(u'_', QString()).toStdString(); });

} // namespace

TEST(VisibleName, ControlCharactersShowAsTheirPictures)
{
    // A control character moves up by 0x2400, so \n (0x0A) becomes U+240A; 0x7F is the exception
    // with U+2421. Each character is replaced by itself, so \r\n gives two pictures.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("two\nlines"), QStringLiteral("two\u240Alines") },
        { QStringLiteral("a\r\nb"), QStringLiteral("a\u240D\u240Ab") },
        { QStringLiteral("tab\there"), QStringLiteral("tab\u2409here") },
        { QStringLiteral("del\x7f"), QStringLiteral("del\u2421") },
        { QStringLiteral("写真 2024"), QStringLiteral("写真 2024") },
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(karumia::browser::visibleName(name), shown) << name.toStdString();
}

TEST(JoinPatternsWithin, KeepsTheOrderAndLeavesOutWhatWouldPassTheBound)
{
    const QStringList kinds = { "*.bmp", "*.jpg", "*.jpeg", "*.gif" };
    struct Case {
        QStringList patterns;
        qsizetype maxBytes;
        QString joined;
    } const cases[] = {
        { kinds, 254, QStringLiteral("*.bmp;*.jpg;*.jpeg;*.gif") },
        // All four take 24 bytes: at the bound, and one byte over it.
        { kinds, 24, QStringLiteral("*.bmp;*.jpg;*.jpeg;*.gif") },
        { kinds, 23, QStringLiteral("*.bmp;*.jpg;*.jpeg") },
        // *.jpeg would pass 17 bytes, the shorter *.gif after it still fits.
        { kinds, 17, QStringLiteral("*.bmp;*.jpg;*.gif") },
        { kinds, 4, QString() },
        { { "*.png", "", "*.tif" }, 254, QStringLiteral("*.png;*.tif") },
        { {}, 254, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        EXPECT_EQ(karumia::browser::joinPatternsWithin(c.patterns, c.maxBytes), c.joined);
    }
}
