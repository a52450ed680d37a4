// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system calls whose failures a real file system hardly ever shows (an I/O error part-way
// through a listing or a copy, a full disk, a failing fsync or rename), called through one table
// so that a test can make them fail on purpose. The product never changes the table: every entry
// is the C library's own function, and calling through it behaves exactly as calling that.
//
// A test replaces entries for its own duration with tests/sys_call_faults.h, before the code under
// test starts any thread, and restores them afterwards.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pairsift::sys {

struct Calls {
    // The listing's next entry: nullptr with errno 0 at the end, nullptr with errno set on failure.
    dirent* (*readdir)(DIR*) = ::readdir;
    // The file actions' data path and commit steps.
    ssize_t (*read)(int, void*, size_t) = ::read;
    ssize_t (*write)(int, const void*, size_t) = ::write;
    ssize_t (*copy_file_range)(int, off_t*, int, off_t*, size_t, unsigned) = ::copy_file_range;
    int (*fsync)(int) = ::fsync;
    int (*syncfs)(int) = ::syncfs;
    int (*rename)(const char*, const char*) = ::rename;
    int (*renameat)(int, const char*, int, const char*) = ::renameat;
    int (*renameat2)(int, const char*, int, const char*, unsigned) = ::renameat2;
    int (*linkat)(int, const char*, int, const char*, int) = ::linkat;
    int (*unlink)(const char*) = ::unlink;
    int (*unlinkat)(int, const char*, int) = ::unlinkat;
    // Delete's aside area: a volume without a free inode refuses it.
    int (*mkdirat)(int, const char*, mode_t) = ::mkdirat;
};

// The table in force.
inline Calls& calls() {
    static Calls table;
    return table;
}

}  // namespace pairsift::sys
