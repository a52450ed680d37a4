// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The POSIX table of core/sys_calls.h: the C library's functions.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pairsift::sys {

struct Calls {
    // The subdirectory listing's next entry: nullptr with errno 0 at the end, nullptr with errno
    // set on failure.
    dirent* (*readdir)(DIR*) = ::readdir;
    // The plain-file listing's and the tree walk's next entries in bulk, as raw dirent64 records:
    // the bytes filled, 0 at the end, -1 with errno set on failure.
    ssize_t (*getdents64)(int, void*, size_t) = ::getdents64;
    // The plain-file listing's look at each candidate (a network share answers it slowly).
    int (*fstatat)(int, const char*, struct stat*, int) = ::fstatat;
    // The file actions' data path and commit steps, by a folder's descriptor and a name in it
    // (core/open_folder.h: a path of any length).
    ssize_t (*read)(int, void*, size_t) = ::read;
    ssize_t (*write)(int, const void*, size_t) = ::write;
    ssize_t (*copy_file_range)(int, off_t*, int, off_t*, size_t, unsigned) = ::copy_file_range;
    int (*fsync)(int) = ::fsync;
    int (*syncfs)(int) = ::syncfs;
    int (*renameat)(int, const char*, int, const char*) = ::renameat;
    int (*renameat2)(int, const char*, int, const char*, unsigned) = ::renameat2;
    int (*linkat)(int, const char*, int, const char*, int) = ::linkat;
    int (*unlinkat)(int, const char*, int) = ::unlinkat;
    // Delete's aside area, and the folders a tree's Copy or Move makes in the target: a volume
    // without a free inode refuses them.
    int (*mkdirat)(int, const char*, mode_t) = ::mkdirat;
};

// The table in force.
inline Calls& calls() {
    static Calls table;
    return table;
}

// The reason the last failed call gave (errno).
[[nodiscard]] inline std::error_code LastError() {
    return {errno, std::system_category()};
}

}  // namespace pairsift::sys
