// SPDX-License-Identifier: MIT
// The walls a decoder process puts up around itself once its libraries are
// loaded: no new privileges, no file system (Landlock, where the kernel has
// it), and a seccomp filter that lets through only what decoding needs.
#pragma once

namespace karumia::platform::sandbox {

// Applies every wall to the whole process; false when the seccomp filter
// could not be applied (the decoder must then not decode). Landlock is a
// second wall, applied where the kernel offers it.
bool enterSandbox();

} // namespace karumia::platform::sandbox
