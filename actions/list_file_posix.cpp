// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/safe_copy_temp.h"
#include "actions/unique_fd.h"
#include "core/platform.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

bool IsBlankName(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of(platform::kSeparator);
    const std::string_view sName =
        nSlash == std::string::npos ? strFile : std::string_view(strFile).substr(nSlash + 1);
    return sName.find_first_not_of(" \t") == std::string_view::npos;
}

std::string DirectoryOf(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of(platform::kSeparator);
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? std::string(1, platform::kSeparator) : strFile.substr(0, nSlash);
}

bool WriteAll(int fd, std::string_view strData, std::error_code& ec) {
    while (!strData.empty()) {
        const ssize_t n = sys::calls().write(fd, strData.data(), strData.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ec.assign(errno, std::system_category());
            return false;
        }
        strData.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name that is a device or a pipe is written to, never replaced: the name is not ours to
// replace (a list "saved" to /dev/null must not take the device's place). Opening does not wait
// for a pipe's reader.
bool WriteInPlace(const std::string& strFile, std::string_view strData, std::error_code& ec) {
    UniqueFd fd(::open(strFile.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || ::fcntl(fd.get(), F_SETFL, 0) != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    if (!WriteAll(fd.get(), strData, ec)) return false;
    if (fd.closeChecked() != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    return true;
}

}  // namespace

bool SaveStringToFile(const std::string& strFile, std::string_view strData, std::error_code& ec) {
    ec.clear();
    if (IsBlankName(strFile)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    IgnoreFileSizeSignal();
    // Written like a copy: the old list stays whole until the new one is complete on disk.
    mode_t nMode = 0666;  // less the umask, as a plain create gives
    bool bKeepMode = false;
    struct stat old {};
    if (::lstat(strFile.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            ec = std::make_error_code(std::errc::is_a_directory);
            return false;
        }
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
            return WriteInPlace(strFile, strData, ec);
        }
        // A file we may not write stays refused, as rewriting it in place would be, even though
        // the directory would let us replace it.
        if (::faccessat(AT_FDCWD, strFile.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
            ec = std::make_error_code(std::errc::permission_denied);
            return false;
        }
        // A list that is replaced keeps its permission bits, as rewriting it in place did.
        if (S_ISREG(old.st_mode)) {
            nMode = old.st_mode & 07777;
            bKeepMode = true;
        }
    }
    const std::string sDir = DirectoryOf(strFile);
    RemoveDeadTemporaries(sDir);  // what an earlier write that was killed may have left
    PendingFile file = PendingFile::Create(sDir, nMode, ec);
    if (!file.valid()) return false;
    if (!WriteAll(file.fd(), strData, ec)) return false;
    if ((bKeepMode && ::fchmod(file.fd(), nMode) != 0) || sys::calls().fsync(file.fd()) != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    if (!file.place(strFile, /*bFlushBeforeReplace=*/false, ec)) return false;
    return FlushDirectoryOf(sDir, file.fd(), ec);
}

bool SaveStringToFile(const std::string& strFile, std::string_view strData) {
    std::error_code ec;
    return SaveStringToFile(strFile, strData, ec);
}

}  // namespace pairsift
