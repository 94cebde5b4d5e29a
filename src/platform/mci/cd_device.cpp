// SPDX-License-Identifier: MIT
// The "cdaudio" device: tracks of the disc in the default drive (or a disc image),
// positions in milliseconds, MSF or TMSF.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_device.h"
#include "platform/mci/mci_sources.h"

namespace karumia::platform::detail {

namespace {

// Plays audio CDs through the Device interface, with the sector as the unit of positions, ranges
// and lengths. Command text becomes a sector in parsePosition and turns back into text in format,
// both following the current time format. playRange picks the run of audio tracks, producer reads
// it block by block for an AudioStream, and unitsPlayed maps output frames back to sectors. The
// position methods need a filled track list, since firstUnit takes its first entry unchecked;
// status therefore asks ready() before it uses them.
constexpr int kFramesPerSector = 588;
// 75 sectors of 588 frames make 44100 frames, one second at the CD audio rate.
constexpr int kSectorsPerSecond = 75;
constexpr int kPregapSectors = 150; // MSF addresses count the two seconds before track 1
// One read is at most 14 * 588 = 8232 frames, about 0.19 s of sound.
constexpr int kSectorsPerRead = 14;

class CdAudio : public Device {
public:
    // Opens even without a drive or a disc: the device then reports
    // "not ready" and looks for the drive again when asked.
    static std::unique_ptr<CdAudio> open(std::uint32_t& error)
    {
        auto device = std::make_unique<CdAudio>();
        device->m_source = CdDisc::defaultSource();
        device->m_disc.open(device->m_source);
        device->m_format = TimeFormat::Msf;
        // The start position comes from the track list, so it is set only when refresh reports a
        // disc; otherwise ready() sets it later.
        if (device->m_disc.refresh())
            device->setPosition(device->firstUnit());
        error = 0;
        return device;
    }
    // The body runs before the members are destroyed, so the stream is stopped while the m_disc
    // its producer points to still exists.
    ~CdAudio() override { stopStream(true); }

protected:
    bool isCd() const override { return true; }

    bool ready() override
    {
        // While the disc plays, its reader holds the drive; asking the drive
        // about a media change then could stall the caller behind a read.
        if (streaming())
            return true;
        // The drive may have been missing when the device was opened, so each call tries again
        // until it opens.
        if (!m_disc.driveOpen() && !m_disc.open(m_source))
            return false;
        // Taken before refresh, which may change the answer: only the step from not ready to ready
        // counts as a new disc and resets the position.
        const bool wasReady = m_disc.ready();
        const bool now = m_disc.refresh();
        if (now && !wasReady) {
            stopStream();
            setPosition(firstUnit()); // a new disc starts at its beginning
        }
        return now;
    }

    std::int64_t firstUnit() override { return m_disc.tracks().front().start; }
    std::int64_t lastUnit() override { return m_disc.leadout(); }

    // Turns text in the current time format into a sector. unit is written only on success, so a
    // refused position leaves the caller's value alone.
    std::uint32_t parsePosition(const std::string& text, std::int64_t& unit) override
    {
        std::int64_t sector = 0;
        if (m_format == TimeFormat::Tmsf) {
            const auto f = fields(text, 4);
            if (!f)
                return MCIERR_BAD_INTEGER;
            // TMSF counts from the start of the named track, and fields left out are 0: "3" is the
            // start of track 3, and "3:01:10" lies (0 * 60 + 1) * 75... sectors further only if
            // minutes are 0; here it is (1 * 60 + 10) * 75 = 5250 sectors after it.
            const CdTrack* track = m_disc.track(static_cast<int>((*f)[0]));
            if (!track)
                return MCIERR_OUTOFRANGE;
            const std::int64_t m = f->size() > 1 ? (*f)[1] : 0;
            const std::int64_t s = f->size() > 2 ? (*f)[2] : 0;
            const std::int64_t fr = f->size() > 3 ? (*f)[3] : 0;
            sector = track->start + (m * 60 + s) * kSectorsPerSecond + fr;
        } else if (m_format == TimeFormat::Msf) {
            const auto f = fields(text, 3);
            if (!f)
                return MCIERR_BAD_INTEGER;
            const std::int64_t m = (*f)[0];
            const std::int64_t s = f->size() > 1 ? (*f)[1] : 0;
            const std::int64_t fr = f->size() > 2 ? (*f)[2] : 0;
            // MSF includes the pregap: "00:02:00" is 2 * 75 - 150 = sector 0, and anything earlier
            // turns negative and fails the range check below.
            sector = (m * 60 + s) * kSectorsPerSecond + fr - kPregapSectors;
        } else {
            const auto ms = number(text);
            if (!ms)
                return MCIERR_BAD_INTEGER;
            // Rounds down to a whole sector: 3000 ms gives 225 - 150 = sector 75.
            sector = *ms * kSectorsPerSecond / 1000 - kPregapSectors;
        }
        // The lead-out itself is accepted, so a position may stand exactly at the end of the disc.
        if (sector < firstUnit() || sector > lastUnit())
            return MCIERR_OUTOFRANGE;
        unit = sector;
        return 0;
    }

    // Settles the start and end sectors of a play. from is moved only when the command gave no
    // start; to is output only, and its incoming value is not read.
    std::uint32_t playRange(bool fromGiven, std::int64_t& from, std::int64_t& to) override
    {
        // Play with no start at the end of the disc begins the disc again; past
        // the last song (a data track after the music, an Enhanced CD) is the end.
        const auto& tracks = m_disc.tracks();
        // Ends up as the end of the last audio track, or the start of the disc if there is none.
        std::int64_t musicEnd = firstUnit();
        for (const CdTrack& t : tracks)
            musicEnd = t.audio ? t.end : musicEnd;
        if (!fromGiven && (from >= lastUnit() || from >= musicEnd))
            from = firstUnit();
        auto it = std::find_if(tracks.begin(), tracks.end(),
            [&](const CdTrack& t) { return from >= t.start && from < t.end; });
        // Without a given start, data tracks at the position are skipped and play begins at the
        // next audio track. A given start inside a data track is refused below instead.
        if (!fromGiven) {
            while (it != tracks.end() && !it->audio)
                ++it;
            if (it != tracks.end() && from < it->start)
                from = it->start;
        }
        if (it == tracks.end() || !it->audio)
            return MCIERR_HARDWARE; // nothing to play as audio here
        // Audio stops where a data track begins.
        std::int64_t end = it->end;
        // Adjoining audio tracks play as one range: with audio, audio, data from the first track
        // on, the range ends where the second track does.
        for (auto next = it + 1; next != tracks.end() && next->audio; ++next)
            end = next->end;
        to = end;
        return 0;
    }

    // The returned function runs on the stream's thread and holds a bare pointer to m_disc, so the
    // stream must end before this device does.
    AudioStream::Producer producer(std::int64_t from, std::int64_t to) override
    {
        // Shared state keeps the read position across calls, and copies of the function advance
        // the same counter.
        auto sector = std::make_shared<std::int64_t>(from);
        CdDisc* disc = &m_disc;
        return [disc, sector, to](std::vector<std::int16_t>& chunk) {
            const int count
                = static_cast<int>(std::min<std::int64_t>(kSectorsPerRead, to - *sector));
            // Covers an empty range; in other cases the last block already returns false below,
            // together with its data.
            if (count <= 0)
                return false;
            disc->readAudio(static_cast<std::int32_t>(*sector), count, chunk);
            *sector += count;
            return *sector < to;
        };
    }

    // No rate conversion here: the blocks are counted at 588 output frames a sector, so 44100
    // frames are 75 sectors. A partly played sector is not counted.
    std::int64_t unitsPlayed(std::int64_t outputFrames) override
    {
        return outputFrames / kFramesPerSector;
    }

    // Writes a sector in the current time format. A position gets the 150 pregap sectors added and
    // a length does not: 750 sectors read "00:12:00" as an MSF position but "00:10:00" as a
    // length.
    std::string format(std::int64_t sector, bool asLength = false)
    {
        if (m_format == TimeFormat::Milliseconds)
            return std::to_string(
                (sector + (asLength ? 0 : kPregapSectors)) * 1000 / kSectorsPerSecond);
        // A length belongs to no track, so under TMSF it falls through to plain MSF.
        if (m_format == TimeFormat::Tmsf && !asLength) {
            const CdTrack* track = m_disc.trackAt(static_cast<std::int32_t>(sector));
            // A sector before the track's start shows as offset 0 rather than as a negative time.
            const std::int64_t offset = std::max<std::int64_t>(0, sector - track->start);
            return twoDigits(track->number) + ":" + msf(offset);
        }
        return msf(sector + (asLength ? 0 : kPregapSectors));
    }

    // Minutes are not wrapped into hours: 5260 sectors are 70 s and 10 frames, "01:10:10".
    static std::string msf(std::int64_t sectors)
    {
        const std::int64_t frames = sectors % kSectorsPerSecond;
        const std::int64_t seconds = sectors / kSectorsPerSecond;
        return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) + ":" + twoDigits(frames);
    }

    // Reads "track N" at args[at]. track is set to a valid entry exactly when the result is 0;
    // words after the number are left for the caller to check.
    std::uint32_t trackArgument(const Words& args, std::size_t at, const CdTrack*& track)
    {
        if (at + 1 >= args.size() || !is(args[at], "track"))
            return MCIERR_MISSING_PARAMETER;
        const auto n = number(args[at + 1]);
        if (!n)
            return MCIERR_BAD_INTEGER;
        track = m_disc.track(static_cast<int>(*n));
        return track ? 0 : MCIERR_OUTOFRANGE;
    }

    // args must hold at least one word. Mode, time format, media and ready are answered without a
    // disc; the other items need one.
    std::uint32_t status(const Words& args, std::string& reply) override
    {
        const std::string item = lower(args[0]);
        auto only = [&](std::size_t n) { return args.size() == n; };
        if (item == "mode" && only(1)) {
            reply = mode();
            return 0;
        }
        if (item == "time" && args.size() == 2 && is(args[1], "format")) {
            reply = timeFormatName(m_format);
            return 0;
        }
        if (item == "media" && args.size() == 2 && is(args[1], "present")) {
            reply = ready() ? "true" : "false";
            return 0;
        }
        if (item == "ready" && only(1)) {
            reply = ready() ? "true" : "false";
            return 0;
        }
        const bool known = item == "current" || item == "number" || item == "position"
            || item == "length" || item == "start";
        // Checked before the drive, so an unknown word is reported as such even when no disc is
        // in.
        if (!known)
            return MCIERR_UNRECOGNIZED_KEYWORD;
        if (!ready())
            return MCIERR_DEVICE_NOT_READY;
        if (item == "current" && args.size() == 2 && is(args[1], "track")) {
            const CdTrack* track = m_disc.trackAt(static_cast<std::int32_t>(currentUnit()));
            reply = std::to_string(track->number);
            return 0;
        }
        if (item == "number" && args.size() == 3 && is(args[1], "of") && is(args[2], "tracks")) {
            reply = std::to_string(m_disc.tracks().size());
            return 0;
        }
        if (item == "start" && args.size() == 2 && is(args[1], "position")) {
            reply = format(firstUnit());
            return 0;
        }
        if (item == "position") {
            if (only(1)) {
                reply = format(currentUnit());
                return 0;
            }
            const CdTrack* track = nullptr;
            if (const std::uint32_t code = trackArgument(args, 1, track))
                return code;
            // Rejects words after the track number, which trackArgument does not look at.
            if (args.size() != 3)
                return MCIERR_UNRECOGNIZED_KEYWORD;
            reply = format(track->start);
            return 0;
        }
        if (item == "length") {
            if (only(1)) {
                reply = format(lastUnit() - firstUnit(), true);
                return 0;
            }
            const CdTrack* track = nullptr;
            if (const std::uint32_t code = trackArgument(args, 1, track))
                return code;
            if (args.size() != 3)
                return MCIERR_UNRECOGNIZED_KEYWORD;
            // The difference of two sectors is a length, so no pregap is added.
            reply = format(track->end - track->start, true);
            return 0;
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }

private:
    std::string m_source;
    CdDisc m_disc;
};

} // namespace

std::unique_ptr<Device> openCdAudio(std::uint32_t& error)
{
    return CdAudio::open(error);
}

} // namespace karumia::platform::detail
