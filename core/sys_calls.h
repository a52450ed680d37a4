// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system calls whose failures a real file system hardly ever shows (an I/O error part-way
// through a listing or a copy, a full disk, a failing flush or rename), called through one table
// so that a test can make them fail on purpose. The product never changes the table: every entry
// is the system's own function, and calling through it behaves exactly as calling that.
//
// One table per platform, with the calls that platform's file primitives make: sys_calls_posix.h
// (the C library's; a failure sets errno) and sys_calls_win.h (Win32's; a failure sets
// GetLastError()). Every primitive in core/ and actions/ that makes one of these calls makes it
// through the table, so the same failure tests run on both platforms.
//
// A test replaces entries for its own duration with tests/sys_call_faults.h, before the code under
// test starts any thread, and restores them afterwards.

#ifdef _WIN32
#include "core/sys_calls_win.h"
#else
#include "core/sys_calls_posix.h"
#endif
