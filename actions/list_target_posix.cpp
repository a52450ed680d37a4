// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/list_target.h"
#include "actions/safe_copy_temp.h"
#include "actions/unique_fd.h"
#include "core/sys_calls.h"

namespace pairsift::list_target {

// Sorts what a list's name leads to into free, directory, device or file, and writes to a device
// in place. LookAt judges the name itself through lstat, so a link counts as a file whatever it
// points at. WriteInPlace opens only a name that exists and loops until all data is taken.
bool LookAt(const std::string& strFile, Look& look, std::error_code& ec) {
    ec.clear();
    look = {};
    struct stat old {};
    if (::lstat(strFile.c_str(), &old) != 0) return true;
    if (S_ISDIR(old.st_mode)) {
        look.kind = Look::Kind::Directory;
        return true;
    }
    if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        look.kind = Look::Kind::Device;
        return true;
    }
    look.kind = Look::Kind::File;
    // faccessat asks with the effective ids and follows a link. Only EACCES counts as read-only; a
    // dangling link (ENOENT) does not.
    look.readOnly =
        ::faccessat(AT_FDCWD, strFile.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
    // A link is replaced itself; what it leads to keeps its bits.
    if (S_ISREG(old.st_mode)) look.keep = old.st_mode & 07777;
    return true;
}

std::string DirectoryOf(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/", "/x/a.txt" gives "/x".
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? std::string("/") : strFile.substr(0, nSlash);
}

std::string_view Separators() {
    return "/";
}

bool WriteInPlace(const std::string& strFile, std::string_view strData, std::error_code& ec) {
    IgnoreFileSizeSignal();
    UniqueFd fd(::open(strFile.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Clears O_NONBLOCK once open, or a full pipe would fail the write with EAGAIN instead of
    // waiting.
    if (!fd || ::fcntl(fd.get(), F_SETFL, 0) != 0) {
        ec = sys::LastError();
        return false;
    }
    while (!strData.empty()) {
        const ssize_t n = sys::calls().write(fd.get(), strData.data(), strData.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = sys::LastError();
            return false;
        }
        // A write may be short: of 10 bytes with 4 taken, the next round sends 6.
        strData.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fd.closeChecked() != 0) {
        ec = sys::LastError();
        return false;
    }
    return true;
}

}  // namespace pairsift::list_target
