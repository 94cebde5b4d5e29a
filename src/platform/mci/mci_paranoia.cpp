// SPDX-License-Identifier: MIT
#include "platform/mci/mci_paranoia.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include "platform/logging.h"

namespace karumia::platform::detail {

namespace {

// Reads CD audio sectors through cdio-paranoia and hands them on as PCM, with silence where
// nothing could be read. open() builds a reader around a CdIo it does not own and records which
// sectors hold audio. read() checks each request against that range, seeks only when the request
// does not follow on from the last one, then copies sector by sector. A count kept per thread
// carries what the library's callback reports back to read() for the log. The switch at the end is
// process-wide and is held in an atomic.
constexpr int kSampleCount = CDIO_CD_FRAMESIZE_RAW / 2;
// Reads of one sector before paranoia gives up on it and skips it: a badly
// scratched sector is heard as a short gap rather than holding the music.
constexpr int kMaxRetries = 20;

std::atomic<bool> g_imagesThroughParanoia { false };

// The callback gets no user pointer, so its count travels through this variable; being per thread,
// readers on different threads do not mix their counts.
thread_local int t_troubles = 0;

void onRead(long, paranoia_cb_mode_t mode)
{
    if (mode == PARANOIA_CB_READERR || mode == PARANOIA_CB_SKIP || mode == PARANOIA_CB_DRIFT
        || mode == PARANOIA_CB_SCRATCH)
        ++t_troubles;
}

} // namespace

std::unique_ptr<CdParanoia> CdParanoia::open(CdIo_t* cdio)
{
    if (!cdio)
        return nullptr;
    char* messages = nullptr;
    cdrom_drive_t* drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, &messages);
    if (messages)
        cdio_cddap_free_messages(messages);
    if (!drive)
        return nullptr;
    // Owned from here on, so every early return below runs the destructor, which copes with a
    // reader that has no m_paranoia yet.
    std::unique_ptr<CdParanoia> reader(new CdParanoia);
    reader->m_drive = drive;
    if (cdio_cddap_open(drive) != 0) {
        qCDebug(lcPlatform) << "cdio-paranoia cannot open the disc";
        return nullptr;
    }
    reader->m_first = cdio_cddap_disc_firstsector(drive);
    reader->m_last = cdio_cddap_disc_lastsector(drive);
    if (reader->m_first < 0 || reader->m_last < reader->m_first)
        return nullptr;
    reader->m_paranoia = cdio_paranoia_init(drive);
    if (!reader->m_paranoia)
        return nullptr;
    // Every check, but a sector that never agrees is skipped after its retries.
    cdio_paranoia_modeset(reader->m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    return reader;
}

CdParanoia::~CdParanoia()
{
    // The paranoia state was made from the drive, so it is freed before the drive is closed.
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    // This variant leaves the CdIo open, because it belongs to the caller.
    if (m_drive)
        cdio_cddap_close_no_free_cdio(m_drive);
}

bool CdParanoia::read(std::int32_t sector, int count, std::int16_t* pcm)
{
    // Paranoia would retry a sector beyond the disc for ever.
    if (sector < m_first || count < 0 || std::int64_t(sector) + count - 1 > m_last) {
        // One sector out of range silences the whole request. With m_last at 999, sector 998 and
        // count 2 end at 999 and pass, while count 3 ends at 1000 and lands here.
        std::memset(pcm, 0, std::size_t(std::max(count, 0)) * CDIO_CD_FRAMESIZE_RAW);
        return false;
    }
    if (sector != m_next) {
        if (cdio_paranoia_seek(m_paranoia, sector, SEEK_SET) < 0) {
            // No valid sector is negative, so -1 forces the next read to seek again.
            m_next = -1;
            std::memset(pcm, 0, std::size_t(count) * CDIO_CD_FRAMESIZE_RAW);
            return false;
        }
        m_next = sector;
    }
    t_troubles = 0;
    bool whole = true;
    for (int i = 0; i < count; ++i, pcm += kSampleCount) {
        const std::int16_t* samples = cdio_paranoia_read_limited(m_paranoia, &onRead, kMaxRetries);
        if (samples) {
            std::memcpy(pcm, samples, CDIO_CD_FRAMESIZE_RAW);
        } else {
            std::memset(pcm, 0, CDIO_CD_FRAMESIZE_RAW);
            whole = false;
        }
    }
    m_next = sector + count;
    if (t_troubles)
        qCDebug(lcPlatform) << "cdio-paranoia mended" << t_troubles << "reads near sector"
                            << sector;
    return whole;
}

void setCdImagesReadThroughParanoia(bool on)
{
    g_imagesThroughParanoia = on;
}

bool cdImagesReadThroughParanoia()
{
    return g_imagesThroughParanoia;
}

} // namespace karumia::platform::detail
