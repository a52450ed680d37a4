// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/scanned_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/action_error.h"
#include "core/platform.h"

namespace pairsift {
namespace {

[[noreturn]] void FailDelete(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

}  // namespace

ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath) {
    struct stat now {};
    if (::stat(sPath.c_str(), &now) != 0) FailDelete(sPath, {errno, std::system_category()});
    if (!S_ISREG(now.st_mode) || now.st_size != oFile.FileSize) return ScanMatch::Changed;
    if (oFile.Identity != 0) {
        std::error_code ec;
        FileIdentity nNow = platform::IdentityOf(sPath, ec);
        if (ec) FailDelete(sPath, ec);
        if (nNow != oFile.Identity) return ScanMatch::Changed;
    }
    return ScanMatch::Same;
}

void RemoveName(const std::string& sPath) {
    // unlink, not std::filesystem::remove: that would also take an empty directory.
    if (::unlink(sPath.c_str()) != 0) FailDelete(sPath, {errno, std::system_category()});
}

}  // namespace pairsift
