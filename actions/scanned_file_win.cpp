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

}  // namespace

ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath) {
    win::FileInfo now;
    if (std::error_code ec = win::InfoOfPath(LongPathOrFail(sPath), now)) FailDelete(sPath, ec);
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

}  // namespace pairsift
