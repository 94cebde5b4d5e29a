// SPDX-License-Identifier: MIT
// Sound fixtures made by the tests, and what SDL's disk driver captured:
// tones in WAV, MP3 and BIN/CUE form, and which tone played when, found by a
// Goertzel filter over short windows of the captured samples.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace karumia::testsupport {

constexpr int kCaptureRate = 44100; // the output format of the audio layer
constexpr int kCaptureChannels = 2;

// Routes the audio layer to SDL's disk driver writing to file. The driver
// sleeps delayMs per 1024-frame buffer: 5 ms plays about 4.6 times real time.
inline void useDiskAudio(const QString& file, int delayMs = 5)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    qputenv("SDL_DISKAUDIODELAY", QByteArray::number(delayMs));
}

// Stereo 16-bit sine frames at the capture rate.
inline std::vector<std::int16_t> tone(double hz, double seconds, double amplitude = 0.5)
{
    const auto frames = static_cast<std::size_t>(seconds * kCaptureRate);
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(
            amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / kCaptureRate)));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    return pcm;
}

inline bool writeBytes(const QString& path, const void* data, std::size_t size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly)
        && f.write(static_cast<const char*>(data), static_cast<qint64>(size))
        == static_cast<qint64>(size);
}

// A disc image: one audio track per tone, each `seconds` long (whole sectors).
inline QString writeCdImage(const QString& folder, const std::vector<double>& tones, double seconds)
{
    std::vector<std::int16_t> all;
    QString cue = "FILE \"disc.bin\" BINARY\n";
    std::size_t sector = 0;
    const auto sectorsPerTrack = static_cast<std::size_t>(seconds * 75);
    for (std::size_t t = 0; t < tones.size(); ++t) {
        auto pcm = tone(tones[t], double(sectorsPerTrack) / 75.0);
        pcm.resize(sectorsPerTrack * 588 * 2, 0);
        all.insert(all.end(), pcm.begin(), pcm.end());
        const std::size_t m = sector / (75 * 60), s = (sector / 75) % 60, f = sector % 75;
        cue += QString("  TRACK %1 AUDIO\n    INDEX 01 %2:%3:%4\n")
                   .arg(t + 1, 2, 10, QChar('0'))
                   .arg(m, 2, 10, QChar('0'))
                   .arg(s, 2, 10, QChar('0'))
                   .arg(f, 2, 10, QChar('0'));
        sector += sectorsPerTrack;
    }
    writeBytes(folder + "/disc.bin", all.data(), all.size() * sizeof(std::int16_t));
    const QByteArray text = cue.toUtf8();
    writeBytes(folder + "/disc.cue", text.data(), static_cast<std::size_t>(text.size()));
    return folder + "/disc.cue";
}

// Runs a fixture tool (sox, lame); true when it succeeded.
inline bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A sine WAV in the format sox is told: e.g. {"-r","22050","-b","8","-c","1"}.
inline bool writeToneWav(const QString& path, double hz, double seconds, const QStringList& format)
{
    return runTool("sox",
        QStringList { "-n" } + format
            + QStringList { path, "synth", QString::number(seconds), "sine", QString::number(hz),
                "vol", "0.5" });
}

inline bool writeToneMp3(const QString& path, double hz, double seconds)
{
    const QString wav = path + ".src.wav";
    return writeToneWav(wav, hz, seconds, { "-r", "44100", "-b", "16", "-c", "2" })
        && runTool("lame", { "--quiet", "-b", "128", wav, path });
}

// The left channel of what the disk driver wrote so far.
inline std::vector<float> captured(const QString& file)
{
    QFile f(file);
    std::vector<float> left;
    if (!f.open(QIODevice::ReadOnly))
        return left;
    const QByteArray bytes = f.readAll();
    const auto frames = static_cast<std::size_t>(bytes.size()) / (2 * kCaptureChannels);
    left.resize(frames);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(bytes.constData());
    for (std::size_t i = 0; i < frames; ++i)
        left[i] = pcm[i * kCaptureChannels] / 32768.0f;
    return left;
}

inline double capturedSeconds(const QString& file)
{
    return double(QFileInfo(file).size()) / (2 * kCaptureChannels) / kCaptureRate;
}

// Calls step every few milliseconds until done() or the wall-clock limit; true when done.
inline bool pollUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
    std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (step)
            step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Which of the candidate tones each window holds; 0 for silence or none of them.
constexpr std::size_t kWindow = 1024;

inline std::vector<double> tonesPerWindow(
    const std::vector<float>& left, const std::vector<double>& candidates)
{
    std::vector<double> out;
    for (std::size_t start = 0; start + kWindow <= left.size(); start += kWindow) {
        double energy = 0;
        for (std::size_t i = 0; i < kWindow; ++i)
            energy += double(left[start + i]) * left[start + i];
        double best = 0, bestPower = 0;
        for (double hz : candidates) {
            const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / kCaptureRate);
            double s1 = 0, s2 = 0;
            for (std::size_t i = 0; i < kWindow; ++i) {
                const double s = left[start + i] + coeff * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
            if (power > bestPower) {
                bestPower = power;
                best = hz;
            }
        }
        // A pure tone puts about half the window's energy times its length into
        // its own bin; a neighbour or noise puts far less.
        const bool clear = energy > 1e-3 * kWindow && bestPower > 0.25 * energy * kWindow / 2;
        out.push_back(clear ? best : 0.0);
    }
    return out;
}

struct ToneRun {
    double hz;
    double seconds;
};

// Consecutive windows of one tone merged; runs shorter than minSeconds
// (the edges of a change) are dropped, and neighbours of one tone joined.
inline std::vector<ToneRun> toneRuns(const std::vector<double>& windows, double minSeconds = 0.05)
{
    std::vector<ToneRun> raw;
    const double w = double(kWindow) / kCaptureRate;
    for (double hz : windows) {
        if (!raw.empty() && raw.back().hz == hz)
            raw.back().seconds += w;
        else
            raw.push_back({ hz, w });
    }
    std::vector<ToneRun> out;
    for (const ToneRun& r : raw) {
        if (r.seconds < minSeconds)
            continue;
        if (!out.empty() && out.back().hz == r.hz)
            out.back().seconds += r.seconds;
        else
            out.push_back(r);
    }
    return out;
}

inline std::string describe(const std::vector<ToneRun>& runs)
{
    std::string s;
    for (const ToneRun& r : runs) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%g Hz %.2f s", s.empty() ? "" : ", ", r.hz, r.seconds);
        s += buf;
    }
    return s;
}

} // namespace karumia::testsupport
