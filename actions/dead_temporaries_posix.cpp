// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "actions/dead_temporaries.h"
#include "actions/unique_fd.h"
#include "core/open_folder.h"

namespace pairsift::temporaries {

// Lists a directory by prefix and removes single entries, testing type and lock on the opened file
// before its name is unlinked.
bool ForEachName(const std::string& sDir, std::string_view sPrefix,
                 const std::function<void(const std::string&)>& onName) {
    const int fd = OpenFolder(sDir, O_RDONLY);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves it to
    // be closed here.
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view sName(entry->d_name);
        if (sName.substr(0, sPrefix.size()) == sPrefix) onName(std::string(sName));
    }
    ::closedir(dir);
    return true;
}

bool RemoveUnheld(const std::string& sDir, const std::string& sName) {
    const std::string sPath = sDir + "/" + sName;
    const PathAt at(sPath);
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking the
    // open until a writer comes; fstat then refuses what is not a regular file.
    UniqueFd fd(::openat(at.dir(), at.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A live writer holds the lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    return ::unlinkat(at.dir(), at.name(), 0) == 0;
}

}  // namespace pairsift::temporaries
