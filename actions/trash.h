// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The platform's trash: files moved there can be restored by the desktop, so a Delete need not be
// final. One implementation per platform (trash_posix.cpp: the freedesktop.org Trash;
// trash_win.cpp: the Recycle Bin).

#include <string>

namespace pairsift {

// Whether files of the directory sDir can go to a trash: its volume has one this user may use, or
// one can be made there. Asks only, creates nothing; false when sDir cannot be examined.
[[nodiscard]] bool HasTrash(const std::string& sDir);

// Moves the file named sPath (a link itself, not what it points to) into the trash of its volume,
// recording where it came from and when, so the desktop can put it back. It is only ever renamed,
// never copied: a file whose volume has no trash this user may use stays where it is. Another file
// of the same name already in the trash is kept beside it.
//
// sRestoreTo, when given, is where the desktop is to put the file back instead of sPath: the name
// a file had before it was set aside under another in the same directory.
//
// Throws FileActionError (operation Trash, path sPath, and as target the trash directory when one
// was found or refused) with the system's reason; the file is then where it was, except where it
// went to sRestoreTo first and could not be moved back: path is then sRestoreTo, where it is. The
// reason is std::errc::file_too_large when the trash cannot hold this file (it would delete it for
// good). One failure leaves nothing where it was: ActionErrc::NotRecycled, when the Recycle Bin's
// shell deleted the file for good although it had agreed to recycle it (path then the file's own
// name).
void MoveToTrash(const std::string& sPath, const std::string& sRestoreTo = {});

}  // namespace pairsift
