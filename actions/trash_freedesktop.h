// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The freedesktop.org Trash, the parts that trash_posix.cpp builds MoveToTrash from, open to tests.
//
// A trash directory holds files/NAME (the file itself) and info/NAME.trashinfo (where it came from
// and when). Files of the volume that holds the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash) go there; files of another volume go to a trash at that volume's top
// directory: $topdir/.Trash/$uid when $topdir/.Trash is a directory (not a link) with the sticky
// bit, else $topdir/.Trash-$uid. Every trash directory this program uses or makes (mode 0700) must
// be a real directory of the user's own: a link or another user's directory could hand the files
// to someone else.

#include <string>
#include <string_view>
#include <system_error>

namespace pairsift::freedesktop {

// The home trash's path ($XDG_DATA_HOME/Trash, ignoring a relative XDG_DATA_HOME, else
// $HOME/.local/share/Trash). Made by MoveToTrash when it is first needed.
std::string HomeTrashPath();

// The trash for files of the volume whose top directory is sTopDir, as the rules above choose it,
// made when it is missing. Returns its path; on failure returns "" and sets ec to the reason the
// last choice failed, with sTried the directory it failed at.
std::string TopDirTrash(const std::string& sTopDir, std::string& sTried, std::error_code& ec);

// The top directory of the volume that holds the name sPath (not what a link points to); "" with
// ec set when sPath cannot be examined.
std::string VolumeTopDir(const std::string& sPath, std::error_code& ec);

// sPath as the Path key of a .trashinfo file writes it: every byte but the unreserved characters of
// a URI (letters, digits, "-._~") and "/" as %XX.
std::string EncodeTrashPath(std::string_view sPath);

}  // namespace pairsift::freedesktop
