// SPDX-License-Identifier: MIT
// The decoder process itself: it loads its libraries, walls itself in, then
// decodes what the program sends over its socket until the program hangs up.
#pragma once

namespace karumia::platform::sandbox {

// main() of karumia-decoder; the socket is descriptor kDecoderSocketFd.
int runDecoder(int argc, char** argv);

} // namespace karumia::platform::sandbox
