// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file-system services the scan relies on. One implementation per platform
// (platform_posix.cpp here); the rest of the core sees only this header.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/file_record.h"

namespace pairsift::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// One plain file as the listing found it.
struct PlainFile {
    std::string_view name;      // bare name, native bytes; valid only during the callback
    std::int64_t size = 0;      // 0 when the length could not be read
    FileIdentity identity = 0;  // 0 when unknown
    std::size_t listed = 0;     // how many entries the listing offered in all: room to reserve
};

enum class ListEnd {
    Complete,    // every entry was read
    OpenFailed,  // the directory could not be opened: nothing was listed
    NextFailed,  // reading a further entry failed: what came before was listed
};

// Calls onFile for each plain file of `dir`, in the order the listing returns them, without
// descending. Plain means, on POSIX: a regular file, or a symbolic link that resolves to one (its
// size is the target's), whose name does not begin with '.'. Directories, devices, FIFOs, sockets
// and dangling links are skipped. Failures are told by the result, not thrown; what may still
// escape is an allocation failure or an exception thrown by onFile (the scan catches both).
ListEnd ListPlainFiles(const std::string& dir, const std::function<void(const PlainFile&)>& onFile);

// The identity of the file that `path` leads to (links followed), computed exactly as the listing
// computes it, so a later check can tell whether a name still leads to the scanned file.
// Returns 0 and sets ec when the file cannot be examined.
FileIdentity IdentityOf(const std::string& path, std::error_code& ec);

}  // namespace pairsift::platform
