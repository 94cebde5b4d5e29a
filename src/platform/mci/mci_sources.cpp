// SPDX-License-Identifier: MIT
#include "platform/mci/mci_sources.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/logging.h"
#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_paranoia.h"

namespace karumia::platform::detail {

namespace {

// Supplies the two kinds of sound source, both as 44100 Hz stereo 16-bit samples appended to the
// caller's vector. A SoundFile decodes with libsndfile to floats, keeps at most two channels and
// lets an SDL audio stream convert rate and format. A CdDisc opens a drive or disc image with
// libcdio, keeps a table of its tracks, and reads sectors through CdParanoia or, failing that,
// directly. CdDisc needs open() and then refresh() before its track lookups find anything. One
// mutex covers opening, refreshing and reading, so the paranoia reader is not replaced in the
// middle of a read.
constexpr int kReadFrames = 4096;
// A raw sector has 2352 bytes and a stereo frame 4, which makes 588 frames, or 1/75 second at
// 44100 Hz.
constexpr int kFramesPerSector = 588;

// Only the text is lowered, so the suffix must be given in lower case: "GAME.CUE" matches ".cue".
bool endsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// libcdio writes its complaints to stderr by default; they belong in our log.
void cdioLog(cdio_log_level_t level, const char message[])
{
    if (level >= CDIO_LOG_WARN)
        qCDebug(lcPlatform) << "libcdio:" << message;
}

} // namespace

std::unique_ptr<SoundFile> SoundFile::open(const std::string& path, std::uint32_t& error)
{
    // Opened without blocking and checked to be a regular file: a FIFO would
    // wait for a writer for ever, a device could be read without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = MCIERR_FILE_NOT_FOUND;
        qCDebug(lcPlatform) << "cannot open" << path.c_str() << ":" << std::strerror(errno);
        return nullptr;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = MCIERR_INVALID_FILE;
        qCDebug(lcPlatform) << "not a regular file:" << path.c_str();
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info {};
    // SF_TRUE hands the descriptor to libsndfile, which closes it together with the file; there is
    // no ::close from here on.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        error = MCIERR_INVALID_FILE;
        qCDebug(lcPlatform) << "cannot decode" << path.c_str() << ":" << sf_strerror(nullptr);
        return nullptr;
    }
    // Checked before the buffer sizes and the converter are derived from these values.
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 768000) {
        sf_close(file);
        error = MCIERR_INVALID_FILE;
        return nullptr;
    }
    // From here the destructor closes the file, so the failure return below needs no sf_close.
    std::unique_ptr<SoundFile> sound(new SoundFile);
    sound->m_file = file;
    sound->m_channels = info.channels;
    sound->m_rate = info.samplerate;
    sound->m_frames = std::max<sf_count_t>(info.frames, 0);
    // Integer files are scaled to [-1, 1]; a float file already is, and
    // clipping keeps an over-loud one from wrapping around.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Mono stays mono here and the converter doubles it; beyond two channels only the first two
    // are kept. A six-channel file gets 4096 * 6 = 24576 floats in m_in and 4096 * 2 = 8192 in
    // m_pair.
    const int pairChannels = std::min(info.channels, 2);
    sound->m_convert = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(pairChannels),
        info.samplerate, AUDIO_S16SYS, kOutputChannels, kOutputRate);
    if (!sound->m_convert) {
        error = MCIERR_INVALID_FILE;
        return nullptr;
    }
    sound->m_in.resize(static_cast<std::size_t>(kReadFrames) * info.channels);
    sound->m_pair.resize(static_cast<std::size_t>(kReadFrames) * pairChannels);
    error = 0;
    return sound;
}

SoundFile::~SoundFile()
{
    if (m_convert)
        SDL_FreeAudioStream(m_convert);
    if (m_file)
        sf_close(m_file);
}

bool SoundFile::seek(std::int64_t frame)
{
    // Converted samples from the old position are dropped, or they would be heard before the new
    // ones. Clearing m_flushed lets read() decode again after the end was reached.
    SDL_AudioStreamClear(m_convert);
    m_flushed = false;
    return sf_seek(m_file, frame, SEEK_SET) >= 0;
}

bool SoundFile::read(std::vector<std::int16_t>& out)
{
    if (!m_flushed) {
        const sf_count_t got = sf_readf_float(m_file, m_in.data(), kReadFrames);
        const int pairChannels = std::min(m_channels, 2);
        if (got > 0) {
            const float* src = m_in.data();
            float* dst = m_pair.data();
            for (sf_count_t f = 0; f < got; ++f, src += m_channels)
                for (int c = 0; c < pairChannels; ++c)
                    *dst++ = src[c];
            SDL_AudioStreamPut(
                m_convert, m_pair.data(), static_cast<int>(got * pairChannels * sizeof(float)));
        }
        // A short read is taken as the end. The flush makes the converter give up the input it
        // holds back for resampling, and m_flushed stops further reads of the file.
        if (got < kReadFrames) {
            SDL_AudioStreamFlush(m_convert);
            m_flushed = true;
        }
    }
    // This counts bytes, hence the divisions by the sample size. The vector grows to fit and is
    // then cut to what SDL delivered: 32768 bytes add 16384 samples, or 8192 stereo frames.
    const int available = SDL_AudioStreamAvailable(m_convert);
    if (available > 0) {
        const std::size_t old = out.size();
        out.resize(old + static_cast<std::size_t>(available) / sizeof(std::int16_t));
        const int got = SDL_AudioStreamGet(m_convert, out.data() + old, available);
        out.resize(old + static_cast<std::size_t>(std::max(got, 0)) / sizeof(std::int16_t));
    }
    // The last samples can arrive together with false, as when a 100-frame file is read in one
    // call, so callers must use the output before they stop. True may also come with nothing added
    // while the converter is still collecting input.
    return !m_flushed || SDL_AudioStreamAvailable(m_convert) > 0;
}

std::string CdDisc::defaultSource()
{
    // A variable that is set but empty counts as unset.
    if (const char* named = std::getenv("KARUMIA_CD_DEVICE"); named && *named)
        return named;
    std::string source;
    if (char* device = cdio_get_default_device(nullptr)) {
        // Copied first, because libcdio's string is allocated with malloc and freed on the next
        // line.
        source = device;
        std::free(device);
    }
    return source;
}

bool CdDisc::open(const std::string& source)
{
    std::lock_guard lock(m_mutex);
    // A static initializer runs once, so the log handler is installed on the first open and not
    // again.
    static const bool logged = (cdio_log_set_handler(&cdioLog), true);
    (void)logged;
    if (source.empty())
        return false;
    // The file ending alone tells an image from a drive; anything else is opened as a device.
    driver_id_t driver = DRIVER_DEVICE;
    if (endsWith(source, ".cue") || endsWith(source, ".bin"))
        driver = DRIVER_BINCUE;
    else if (endsWith(source, ".toc"))
        driver = DRIVER_CDRDAO;
    else if (endsWith(source, ".nrg"))
        driver = DRIVER_NRG;
    m_image = driver != DRIVER_DEVICE;
    m_paranoiaWanted = !m_image || cdImagesReadThroughParanoia();
    // The reader works on the CdIo it was made from, so it goes before m_cdio changes.
    m_paranoia.reset();
    m_cdio = cdio_open(source.c_str(), driver);
    if (!m_cdio) {
        qCDebug(lcPlatform) << "no CD drive or image at" << source.c_str();
        return false;
    }
    return true;
}

bool CdDisc::refresh()
{
    std::lock_guard lock(m_mutex);
    if (!m_cdio)
        return false;
    // An image's contents count as fixed, so its table is read once.
    if (m_image && !m_tracks.empty())
        return true;
    // Only a clear "not changed" (0) keeps the table; a change or an error code leads to reading
    // it again.
    if (!m_image && !m_tracks.empty() && cdio_get_media_changed(m_cdio) == 0)
        return true;
    m_tracks.clear();
    m_paranoia.reset(); // it holds the table of contents of the disc it was made for
    const track_t first = cdio_get_first_track_num(m_cdio);
    const track_t count = cdio_get_num_tracks(m_cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return false;
    for (track_t t = first; t < first + count; ++t) {
        CdTrack track;
        track.number = t;
        track.start = cdio_get_track_lsn(m_cdio, t);
        // libcdio gives the last sector of the track, while end is one past it: a track with last
        // sector 14999 ends at 15000.
        track.end = cdio_get_track_last_lsn(m_cdio, t) + 1;
        track.audio = cdio_get_track_format(m_cdio, t) == TRACK_FORMAT_AUDIO;
        // One track without a sane range rejects the disc, so the table is either complete or
        // empty.
        if (track.start == CDIO_INVALID_LSN || track.end <= track.start) {
            m_tracks.clear();
            return false;
        }
        m_tracks.push_back(track);
    }
    // When the disc gives no lead-out position, the end of the last track stands in for it.
    m_leadout = cdio_get_track_lsn(m_cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (m_leadout == CDIO_INVALID_LSN)
        m_leadout = m_tracks.back().end;
    return true;
}

// The pointer leads into m_tracks and is no longer valid once refresh() rebuilds the table.
const CdTrack* CdDisc::track(int number) const
{
    for (const CdTrack& t : m_tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

const CdTrack* CdDisc::trackAt(std::int32_t sector) const
{
    if (m_tracks.empty())
        return nullptr;
    // The last track starting at or before the sector wins. With starts 0 and 15000, sector 14999
    // gives the first track and 15000 the second. A sector before the first track gives the first,
    // and one past the end gives the last.
    const CdTrack* found = &m_tracks.front();
    for (const CdTrack& t : m_tracks)
        if (t.start <= sector)
            found = &t;
    return found;
}

bool CdDisc::readAudio(std::int32_t sector, int count, std::vector<std::int16_t>& out)
{
    std::lock_guard lock(m_mutex);
    const std::size_t old = out.size();
    // The output grows by the full count even if the read fails, so the stream keeps its timing.
    // Two sectors add 2 * 588 * 2 = 2352 samples.
    out.resize(old + static_cast<std::size_t>(count) * kFramesPerSector * kOutputChannels);
    std::int16_t* pcm = out.data() + old;
    // The reader is made on the first read after an open or a disc change. If that fails,
    // m_paranoiaWanted stays off until the next open(), so the attempt is not repeated for each
    // chunk.
    if (m_cdio && m_paranoiaWanted && !m_paranoia) {
        m_paranoia = CdParanoia::open(m_cdio);
        if (!m_paranoia) {
            qCDebug(lcPlatform) << "disc read without cdio-paranoia";
            m_paranoiaWanted = false;
        }
    }
    if (m_paranoia)
        return m_paranoia->read(sector, count, pcm); // samples in host order already
    const bool ok = m_cdio
        && cdio_read_audio_sectors(m_cdio, pcm, sector, static_cast<std::uint32_t>(count))
            == DRIVER_OP_SUCCESS;
    if (!ok) {
        // An unreadable stretch plays as silence.
        std::fill_n(pcm, static_cast<std::size_t>(count) * kFramesPerSector * kOutputChannels, 0);
        return false;
    }
    // The direct read delivers little-endian samples as they are on the disc; the swap changes
    // nothing on a little-endian host.
    for (std::size_t i = 0;
         i < static_cast<std::size_t>(count) * kFramesPerSector * kOutputChannels; ++i)
        pcm[i] = static_cast<std::int16_t>(SDL_SwapLE16(static_cast<Uint16>(pcm[i])));
    return true;
}

CdDisc::~CdDisc()
{
    // The reader must be closed while the CdIo it uses still exists.
    m_paranoia.reset();
    if (m_cdio)
        cdio_destroy(m_cdio);
}

} // namespace karumia::platform::detail
