// SPDX-License-Identifier: GPL-3.0-or-later
// Names looked up on Windows: volume serial and file id stand where POSIX has device and inode,
// and they come only with a handle, so every look opens the name (for its attributes only).
#include <windows.h>

#include "actions/file_version.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {

std::error_code Examine(const std::string& sPath, FollowLinks eFollow, LookBy, Examined& out) {
    win::FileInfo info;
    try {
        if (std::error_code ec =
                win::InfoOfPath(win::LongPath(sPath), info, eFollow == FollowLinks::Yes))
            return ec;
    } catch (const std::system_error& e) {
        return e.code();
    }
    out.kind = info.isDirectory()                            ? FileKind::Directory
               : eFollow == FollowLinks::No && info.isLink() ? FileKind::Link
                                                             : FileKind::Regular;
    out.version = win::VersionFrom(info);
    return {};
}

std::error_code RemoveFileName(const std::string& sPath) {
    try {
        if (!sys::calls().DeleteFileW(win::LongPath(sPath).c_str())) return win::LastError();
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

}  // namespace pairsift
