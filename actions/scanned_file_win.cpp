// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that a name still leads to the scanned file, on Windows: volume serial and file id
// stand where POSIX has device and inode.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/scanned_file.h"
#include "actions/win_file.h"
#include "core/platform.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

[[noreturn]] void FailDelete(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

std::wstring LongPathOrFail(const std::string& sPath) {
    try {
        return win::LongPath(sPath);
    } catch (const std::system_error& e) {
        FailDelete(sPath, e.code());
    }
}

FileStamp StampFrom(const win::FileInfo& info, bool bLink) {
    // 100 ns ticks since 1601, told as seconds and nanoseconds since 1970 as on POSIX.
    constexpr std::int64_t kTicksTo1970 = 116444736000000000;
    const std::int64_t nTicks =
        static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(info.lastWrite.dwHighDateTime) << 32) |
            info.lastWrite.dwLowDateTime) -
        kTicksTo1970;
    const std::int64_t nChanged = info.changed - kTicksTo1970;
    FileStamp stamp;
    stamp.device = info.volume;
    stamp.inode = info.index;
    stamp.size = info.size;
    stamp.mtimeSeconds = nTicks / 10000000;
    stamp.mtimeNanoseconds = (nTicks % 10000000) * 100;
    stamp.ctimeSeconds = nChanged / 10000000;
    stamp.ctimeNanoseconds = (nChanged % 10000000) * 100;
    stamp.link = bLink;
    return stamp;
}

}  // namespace

ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath, FileStamp* pNow) {
    win::FileInfo now;
    if (std::error_code ec = win::InfoOfPath(LongPathOrFail(sPath), now)) FailDelete(sPath, ec);
    if (pNow) *pNow = StampFrom(now, false);
    if (now.isDirectory() || now.size != oFile.FileSize) return ScanMatch::Changed;
    if (oFile.Identity != 0) {
        std::error_code ec;
        const FileIdentity nNow = platform::IdentityOf(sPath, ec);
        if (ec) FailDelete(sPath, ec);
        if (nNow != oFile.Identity) return ScanMatch::Changed;
    }
    return ScanMatch::Same;
}

void RemoveName(const std::string& sPath) {
    // DeleteFileW removes a file or a file link itself and never a directory. A read-only file
    // is refused by the system, and that refusal is reported: its bit is the user's protection.
    if (!DeleteFileW(LongPathOrFail(sPath).c_str())) FailDelete(sPath, win::LastError());
}

FileStamp StampOf(const std::string& sPath, FollowLinks eFollow) {
    win::FileInfo info;
    const bool bFollow = eFollow == FollowLinks::Yes;
    if (std::error_code ec = win::InfoOfPath(LongPathOrFail(sPath), info, bFollow))
        FailDelete(sPath, ec);
    return StampFrom(info, !bFollow && info.isLink());
}

// The copy is always opened: the file id comes only with a handle, so both ways of looking are
// the thorough one here.
CopyCheck CheckCopy(const std::string& sCopy, std::int64_t nSize, const FileStamp& oOriginal,
                    LookBy, FileStamp* pCopy) {
    win::FileInfo info;
    std::error_code ec;
    try {
        ec = win::InfoOfPath(win::LongPath(sCopy), info);
    } catch (const std::system_error& e) {
        ec = e.code();
    }
    if (ec == std::errc::no_such_file_or_directory) return CopyCheck::Gone;
    if (ec) return CopyCheck::Unverifiable;
    if (info.isDirectory() || info.size != nSize) return CopyCheck::Gone;
    const FileStamp now = StampFrom(info, false);
    if (pCopy) *pCopy = now;
    if (now.device == oOriginal.device && now.inode == oOriginal.inode) return CopyCheck::Itself;
    // A view of the same file under another volume number (a share of this very disk, say).
    if (now.inode == oOriginal.inode && now.size == oOriginal.size &&
        now.mtimeSeconds == oOriginal.mtimeSeconds &&
        now.mtimeNanoseconds == oOriginal.mtimeNanoseconds) {
        return CopyCheck::Itself;
    }
    return CopyCheck::Another;
}

}  // namespace pairsift
