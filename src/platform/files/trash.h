// SPDX-License-Identifier: MIT
// The desktop's wastebasket, as the freedesktop trash layout has it: a file
// goes to the trash of its own file system (the home trash under
// $XDG_DATA_HOME/Trash when it shares that one, else $topdir/.Trash/$uid or
// $topdir/.Trash-$uid), with an info file that tells where it came from and
// when, so a file manager can put it back. Nothing is ever copied: a file
// whose file system has no usable trash stays where it is.
#pragma once

#include <cstdint>

#include <QString>

namespace karumia::platform {

enum class TrashOutcome : std::uint8_t {
    Moved,
    Gone, // nothing at the path
    NotPermitted, // the folder that holds it may not be written (or a sticky folder's rule)
    ReadOnly, // its file system is mounted read-only
    NoTrash, // its file system has no trash to move it to, nor room for one
    Failed, // any other refusal; error says which
};

struct TrashResult {
    TrashOutcome outcome = TrashOutcome::Failed;
    int error = 0; // the errno of the step that failed
    QString trashedPath; // where the file is now, when moved
};

// Moves the file (a link as itself, never its target) at path to the trash.
TrashResult moveToTrash(const QString& path);

// The home trash folder: $XDG_DATA_HOME/Trash, ~/.local/share/Trash by default.
QString homeTrashFolder();

} // namespace karumia::platform
