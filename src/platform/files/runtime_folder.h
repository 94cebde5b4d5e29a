// SPDX-License-Identifier: MIT
// The folder of the single-instance lock and socket: the user's runtime folder
// (XDG_RUNTIME_DIR, or Qt's per-user stand-in), else a folder of our own in
// the temp folder that only this user owns. Never the shared temp folder
// itself, where another local user could plant a lock and keep the program
// from starting.
#pragma once

#include <QString>

namespace karumia::platform {

// Empty when there is no folder only this user owns (one of that name is
// someone else's, or a link): the program then starts without a lock.
QString privateRuntimeFolder();

// base/name, made 0700 when missing; empty unless it is a real folder owned
// by the effective user, which then reaches nobody else (0700).
QString ownedFolder(const QString& base, const QString& name);

} // namespace karumia::platform
