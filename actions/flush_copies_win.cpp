// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "actions/flush_copies.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {

// Flushes a copy through a handle on the file itself and remembers its volume and file id in
// done_, so later originals relying on the same copy cost no second flush.
std::error_code CopyFlush::Flush(const std::string& sCopy, const FileVersion& oCopy) {
    if (done_.count({oCopy.device, oCopy.inode}) != 0) return {};
    std::wstring sLong;
    try {
        sLong = win::LongPath(sCopy);
    } catch (const std::system_error& e) {
        return e.code();
    }
    // Flushing needs a handle that may write; nothing is written through it.
    win::UniqueHandle h(sys::calls().CreateFileW(
        sLong.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        const DWORD nError = GetLastError();
        // Counts as success but is not recorded in done_, so the next call for this copy tries to
        // open it again.
        if (nError == ERROR_ACCESS_DENIED || nError == ERROR_SHARING_VIOLATION) return {};
        return win::Win32Error(nError);
    }
    if (std::error_code ec = win::FlushFile(h.get())) return ec;
    // Reached only after a successful flush; a failed one stays unrecorded.
    done_.insert({oCopy.device, oCopy.inode});
    return {};
}

}  // namespace pairsift
