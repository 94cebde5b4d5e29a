// SPDX-License-Identifier: MIT
// One message at a time over a decoder's socket (SOCK_SEQPACKET), with at
// most one descriptor beside it; and the sealed memory files that carry a
// file's bytes and a picture's pixels.
#pragma once

#include <cstdint>

#include "platform/sandbox/decoder_protocol.h"

namespace karumia::platform::sandbox {

// Sends message, and passFd beside it unless it is -1; false when the other
// side is gone. Never raises SIGPIPE.
bool sendMessage(int socket, const Message& message, int passFd = -1);

enum class Received { Message, Closed, Bad };
// Receives one message; a message of another size, or more than one
// descriptor, is Bad (every descriptor that came is closed). *passedFd is the
// descriptor that came beside it, else -1; the caller owns it.
Received receiveMessage(int socket, Message* message, int* passedFd);

// A memory file of this length that only grows by these calls: -1 on failure.
int makeMemoryFile(const char* name, std::int64_t length);
// Seals the file: no one may shrink, grow or write it any more.
bool sealMemoryFile(int fd);
// Whether fd is a memory file sealed so, holding at least length bytes: only
// then can a mapping of it never fault.
bool isSealedMemoryFile(int fd, std::int64_t length);

} // namespace karumia::platform::sandbox
