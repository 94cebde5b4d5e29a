// SPDX-License-Identifier: MIT
// Pieces of a JPEG picture decoded at 1/8 scale on their own, each from a
// restart marker: a look over the whole of a photograph for a small share of
// its decoding (the Exif check compares them with the camera's thumbnail).
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

namespace karumia::platform {

// One run of decoded blocks: where it lies in the picture at 1/8 scale (as
// the file stores it, before its orientation) and its pixels (Format_RGB32).
struct EighthPiece {
    QRect area;
    QImage pixels;
};

struct EighthSamples {
    QSize pictureSize; // the frame's own size
    QSize eighthSize; // the whole picture at 1/8 scale
    std::vector<EighthPiece> pieces;
};

// Where the restart intervals of a JPEG's scan lie, found while the file is
// read: each piece is looked at just after it arrives, while it is still in
// the processor's cache (a second pass over megabytes costs as much as the
// read itself).
class RestartScan {
public:
    // share: of the picture's intervals, as decodeRestartSamples takes it;
    // the scan stops after the last interval that share decodes.
    explicit RestartScan(double share)
        : m_share(share)
    {
    }
    enum class State {
        Reading, // more bytes are wanted
        Found, // every interval up to the last one decoded
        Refused, // no restart markers, too large, markers out of turn, or cut short
    };
    // Looks at what jpeg[0, size) holds beyond the bytes seen so far: a longer
    // start of the same file at every call. atEnd: no byte follows.
    State advance(const char* jpeg, qsizetype size, bool atEnd);
    State state() const { return m_state; }
    double share() const { return m_share; }
    // The entropy-coded bytes of interval i: [starts[i], ends[i]).
    const std::vector<qsizetype>& starts() const { return m_starts; }
    const std::vector<qsizetype>& ends() const { return m_ends; }

private:
    double m_share;
    qsizetype m_wanted = 0; // intervals up to the last one decoded
    State m_state = State::Reading;
    bool m_inData = false;
    qsizetype m_next = 0;
    std::vector<qsizetype> m_starts, m_ends;
};

// Decodes about share of the picture's restart intervals (two at least),
// spread evenly from its top to its bottom. nullopt where that cannot be done
// cheaply or safely: no restart markers, not a baseline picture in one scan
// of one or three components, over the picture loader's size limit, or
// intervals missing or damaged above the last one it decodes; the caller
// then looks another way.
std::optional<EighthSamples> decodeRestartSamples(const QByteArray& jpeg, double share);
// The same with the intervals a scan of these bytes found.
std::optional<EighthSamples> decodeRestartSamples(const QByteArray& jpeg, const RestartScan& scan);
// The two halves of it: the intervals it decodes, each made a small JPEG of
// its own, put in a row (empty where it would decode nothing) ...
QByteArray restartSampleStream(const QByteArray& jpeg, const RestartScan& scan);
// ... and that row decoded, start being the file's start up to its scan's
// data: a decoder process is given these bytes alone, not the whole file.
std::optional<EighthSamples> decodeRestartStream(
    const QByteArray& start, const QByteArray& stream, double share);

namespace detail {
// For tests: false keeps the marker scan to its SSE2 steps on a processor
// that has AVX2.
void allowWideMarkerScan(bool allowed);
} // namespace detail

} // namespace karumia::platform
