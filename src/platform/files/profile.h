// SPDX-License-Identifier: MIT
// Profile (INI) files as the ANSI profile calls keep them: section and key
// names compared without regard to letter case, values without surrounding
// spaces, a key replaced in place or added at the end of its section, the
// section and the file created when missing, every other line kept byte for
// byte. Names and values are the file's own bytes (CP932, see ansi_text.h);
// fileName is a path in the local file system's encoding.
#pragma once

#include <cstdint>
#include <memory>

namespace karumia::platform {

// Copies the value of key in section (or defaultValue when the file, section
// or key is missing) into buffer, cut to size - 1 bytes and zero-terminated.
// A value in one pair of matching quotes (double or single) comes without them.
// Returns the number of bytes copied, without the terminating zero.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
    const char* defaultValue, char* buffer, std::uint32_t size, const char* fileName);

// Sets key=value in section; an existing key keeps its stored spelling and
// place. A null value removes the key, a null key the whole section. The file is replaced
// atomically (a temporary file beside it, then a rename), so a failed write leaves the old file
// whole. Returns false when the file cannot be read or written (read-only file or folder).
bool WritePrivateProfileStringA(
    const char* section, const char* key, const char* value, const char* fileName);

// Gathers the writes to one file into one atomic replace. While a batch is
// open on this thread, WritePrivateProfileStringA on its file (the same bytes)
// changes the batch and GetPrivateProfileStringA reads it; commit() then
// replaces the file once, or leaves it whole. Dropped uncommitted.
class ProfileBatch {
public:
    explicit ProfileBatch(const char* fileName);
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    // false when the file cannot be read or written; it is then as it was.
    bool commit();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Files larger than this are left alone: read as missing, never rewritten.
constexpr std::int64_t kMaxProfileBytes = 64 * 1024 * 1024;

} // namespace karumia::platform
