// SPDX-License-Identifier: MIT
// The file-system tests and folder listings of the browser, in one place.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace karumia::platform {

// True when path can be read and is not a folder.
bool isReadableFile(const QString& path);
// True when path (a trailing "/" makes a file fail) is a folder that can be listed.
bool isListableFolder(const QString& path);
// True when nothing stands at path (links followed): no entry of that name, or
// a part of it is no folder. A path that cannot be looked at is not missing.
bool pathMissing(const QString& path);

enum class EntryKind { Files, Folders };

// Names in folder of the given kind (links followed; Files is everything that
// is not a folder, dangling links aside), hidden names left out, in no
// particular order. Names are decoded by decodeFileName. accept() sees each name first, so that
// entries it refuses cost no further system call.
QStringList listFolder(
    const QString& folder, EntryKind kind, const std::function<bool(const QString&)>& accept = {});

} // namespace karumia::platform
