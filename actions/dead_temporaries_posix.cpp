// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "actions/dead_temporaries.h"
#include "actions/unique_fd.h"

namespace pairsift::temporaries {

bool ForEachName(const std::string& sDir, std::string_view sPrefix,
                 const std::function<void(const std::string&)>& onName) {
    DIR* dir = ::opendir(sDir.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view sName(entry->d_name);
        if (sName.substr(0, sPrefix.size()) == sPrefix) onName(std::string(sName));
    }
    ::closedir(dir);
    return true;
}

bool RemoveUnheld(const std::string& sDir, const std::string& sName) {
    const std::string sPath = sDir + "/" + sName;
    UniqueFd fd(::open(sPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A live writer holds the lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    return ::unlink(sPath.c_str()) == 0;
}

}  // namespace pairsift::temporaries
