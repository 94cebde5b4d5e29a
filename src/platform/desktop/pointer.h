// SPDX-License-Identifier: MIT
// The screen's mouse pointer: hourglass while work runs, default otherwise. It
// is a setting, not a stack: any number of hourglass calls end with one default.
#pragma once

namespace karumia::platform {

void setHourglassPointer();
void setDefaultPointer();
bool isHourglassPointer();

} // namespace karumia::platform
