// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// POSIX only: a FileKind and a FileVersion (file_version.h) from what stat(2) tells.

#include <sys/stat.h>

#include "actions/file_version.h"

namespace pairsift {

inline std::int64_t Nanos(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline FileKind KindFrom(const struct stat& st) {
    return S_ISREG(st.st_mode)   ? FileKind::Regular
           : S_ISDIR(st.st_mode) ? FileKind::Directory
           : S_ISLNK(st.st_mode) ? FileKind::Link
                                 : FileKind::Other;
}

inline FileVersion VersionFrom(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), Nanos(st.st_mtim), Nanos(st.st_ctim)};
}

}  // namespace pairsift
