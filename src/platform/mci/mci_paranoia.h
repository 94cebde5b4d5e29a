// SPDX-License-Identifier: MIT
// Audio sectors of a disc read through cdio-paranoia: reads overlap and are
// compared, so a drive's jitter is corrected and a scratched sector is read
// again until it agrees, instead of playing as a click.
#pragma once

#include <cstdint>
#include <memory>

using CdIo_t = struct _CdIo;
using cdrom_drive_t = struct cdrom_drive_s;
using cdrom_paranoia_t = struct cdrom_paranoia_s;

namespace karumia::platform::detail {

class CdParanoia {
public:
    // nullptr when the disc cannot be read as audio this way. The CdIo stays
    // the caller's and must outlive the reader.
    static std::unique_ptr<CdParanoia> open(CdIo_t* cdio);
    ~CdParanoia();
    CdParanoia(const CdParanoia&) = delete;
    CdParanoia& operator=(const CdParanoia&) = delete;

    // count sectors from sector into pcm (588 stereo frames each, host byte
    // order); a sector that cannot be read at all is silence and gives false.
    bool read(std::int32_t sector, int count, std::int16_t* pcm);

private:
    CdParanoia() = default;
    cdrom_drive_t* m_drive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    std::int32_t m_next = -1; // where the reader stands; a read elsewhere seeks
    std::int32_t m_first = 0; // the disc's first and last audio sectors
    std::int32_t m_last = -1;
};

// Discs in a drive are always read through paranoia, images directly; tests
// send an image through the drive's path with this.
void setCdImagesReadThroughParanoia(bool on);
bool cdImagesReadThroughParanoia();

} // namespace karumia::platform::detail
