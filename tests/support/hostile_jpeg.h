// SPDX-License-Identifier: MIT
// Progressive JPEGs made of many tiny scans, as a hostile file brings them:
// one frame, one AC table whose only symbol is an end-of-band run, and the same
// one-band scan again and again. A decoder spends its time on every scan over
// the whole picture, so a 1 MB file of 20 000 scans takes minutes.
#pragma once

#include <QByteArray>

namespace karumia::testsupport {

inline QByteArray scanBombJpeg(int width, int height, int scans)
{
    QByteArray out;
    auto put16 = [&](int v) {
        out.append(char(v >> 8));
        out.append(char(v & 0xFF));
    };
    out.append("\xFF\xD8", 2);
    out.append("\xFF\xDB", 2); // quantisation table 0, all ones
    put16(67);
    out.append('\0');
    out.append(QByteArray(64, '\x01'));
    out.append("\xFF\xC2", 2); // progressive frame, one component
    put16(11);
    out.append('\x08');
    put16(height);
    put16(width);
    out.append("\x01\x01\x11\x00", 4);
    out.append("\xFF\xC4", 2); // AC table 0: one code of one bit, symbol 0xE0
    put16(20);
    out.append('\x10');
    out.append('\x01');
    out.append(QByteArray(15, '\0'));
    out.append('\xE0');

    // Symbol 0xE0 (code 0) and 14 extra bits of ones: a run of 32 767 blocks.
    const long blocks = long((width + 7) / 8) * ((height + 7) / 8);
    const long runs = (blocks + 32766) / 32767;
    QByteArray data;
    unsigned bits = 0;
    int count = 0;
    auto putBit = [&](unsigned b) {
        bits = bits << 1 | b;
        if (++count == 8) {
            data.append(char(bits));
            if ((bits & 0xFF) == 0xFF)
                data.append('\0'); // stuffed
            bits = 0;
            count = 0;
        }
    };
    for (long r = 0; r < runs; ++r) {
        putBit(0);
        for (int i = 0; i < 14; ++i)
            putBit(1);
    }
    while (count != 0)
        putBit(1);

    QByteArray scan("\xFF\xDA", 2); // one component, band 1..1, no approximation
    scan.append('\0');
    scan.append('\x08');
    scan.append("\x01\x01\x00\x01\x01\x00", 6);
    scan.append(data);
    out.reserve(out.size() + qsizetype(scans) * scan.size() + 2);
    for (int s = 0; s < scans; ++s)
        out.append(scan);
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace karumia::testsupport
