// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "core/open_folder.h"

namespace pairsift {

int OpenFolderBelow(int base, std::string_view relPath, int flags) {
    // Well below PATH_MAX; a component is at most NAME_MAX bytes, so a step always finds a cut.
    constexpr std::size_t kStep = PATH_MAX / 2;
    int from = base;
    std::size_t first = 0;
    const auto step = [&](std::string_view piece) {
        const std::string sPiece(piece.empty() ? std::string_view(".") : piece);
        const int next = ::openat(from, sPiece.c_str(), flags);
        const int error = errno;
        if (from != base) ::close(from);
        errno = error;
        from = next;
        return next >= 0;
    };
    while (relPath.size() - first > kStep) {
        const std::size_t cut = relPath.rfind('/', first + kStep);
        if (cut == std::string_view::npos || cut < first) {  // one name longer than a folder's
            if (from != base) ::close(from);
            errno = ENAMETOOLONG;
            return -1;
        }
        if (!step(relPath.substr(first, cut - first))) return -1;
        first = cut + 1;
    }
    if (!step(relPath.substr(first))) return -1;
    return from;
}

int OpenFolder(std::string_view sPath, int flags) {
    flags |= O_DIRECTORY | O_CLOEXEC;
    if (sPath.size() < PATH_MAX) return ::openat(AT_FDCWD, std::string(sPath).c_str(), flags);
    // An absolute path's first step starts at "/", whatever the base. The steps only look names
    // up: O_PATH needs no right to read a folder on the way, as a lookup of the whole path needs
    // none. The last one is opened with the caller's flags.
    const std::size_t nLast = sPath.find_last_not_of('/');
    if (nLast == std::string_view::npos) return ::openat(AT_FDCWD, "/", flags);
    const std::size_t nCut = sPath.rfind('/', nLast);
    const int parent =
        OpenFolderBelow(AT_FDCWD, sPath.substr(0, nCut + 1), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return -1;
    const std::string sLeaf(sPath.substr(nCut + 1, nLast - nCut));
    const int fd = ::openat(parent, sLeaf.c_str(), flags);
    const int error = errno;
    ::close(parent);
    errno = error;
    return fd;
}

PathAt::PathAt(const std::string& sPath) : dir_(AT_FDCWD), name_(sPath.c_str()) {
    if (sPath.size() < PATH_MAX) return;
    // The last component, without the separators that may end it.
    const std::size_t nLast = sPath.find_last_not_of('/');
    if (nLast == std::string::npos) {  // separators only: the root
        name_ = "/";
        return;
    }
    const std::size_t nCut = sPath.rfind('/', nLast);
    leaf_ = sPath.substr(nCut + 1, nLast - nCut);
    name_ = leaf_.c_str();
    dir_ = OpenFolder(std::string_view(sPath).substr(0, nCut + 1), O_PATH);
    if (dir_ < 0) {
        error_ = {errno, std::system_category()};
        return;
    }
    owned_ = true;
}

PathAt::~PathAt() {
    if (owned_) ::close(dir_);
}

int PathAt::fail() const {
    errno = error_.value();
    return -1;
}

}  // namespace pairsift
