// SPDX-License-Identifier: MIT
// The median time of sortNames on 100 000 names as a camera and a person name
// them (numbers, mixed letter case, Japanese words), in the user's locale and
// in Japanese, beside a plain case-insensitive sort of the same names.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include "browser/name_rules.h"

using Clock = std::chrono::steady_clock;

namespace {

QStringList names(int count)
{
    static const char* const stems[] = { "IMG_", "img_", "DSC", "写真", "旅行 2024-", "Scan " };
    std::mt19937 random(7);
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString stem = QString::fromUtf8(stems[random() % std::size(stems)]);
        out << stem + QString::number(random() % 100000) + (i % 3 ? ".jpg" : ".JPG");
    }
    return out;
}

template <typename F> double medianMs(const QStringList& input, F&& sort)
{
    std::vector<double> t;
    for (int run = 0; run < 9; ++run) {
        QStringList list = input;
        const auto start = Clock::now();
        sort(list);
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList input = names(100000);
    const double ours = medianMs(input, [](QStringList& l) { karumia::browser::sortNames(l); });
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const double japanese = medianMs(input, [](QStringList& l) { karumia::browser::sortNames(l); });
    const double plain = medianMs(input, [](QStringList& l) {
        std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    });
    std::printf("name_sort names=%lld ours_ms=%.1f ours_ja_ms=%.1f plain_caseless_ms=%.1f\n",
        static_cast<long long>(input.size()), ours, japanese, plain);
    return 0;
}
