// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file-system services the scan relies on. One implementation per platform
// (platform_posix.cpp, platform_win.cpp); the rest of the core sees only this header.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
    Stopped,     // stop was requested: some, all or none of the files were passed on
};

// The plain files of `dir`, in the order the listing returns them, without descending, passed on
// a batch at a time while the rest is still being read. Plain means, on POSIX: a regular file, or
// a symbolic link that resolves to one (its size is the target's), whose name does not begin with
// '.'. Directories, devices, FIFOs, sockets and dangling links are skipped. On Windows plain means
// neither a directory nor hidden, system or a volume label, with file links followed likewise
// (platform_win.cpp). Failures are told by the result, not thrown; what may still escape is an
// allocation failure or an exception thrown by onBatch.
//
// A requested stop ends the listing soon, with ListEnd::Stopped. When pProgress is given, the
// listing counts in it what it has done so far, for a progress display on another thread.
struct ListProgress {
    // Entries read from the directory, in steps; once the listing is read, exactly the candidates
    // that may be plain files.
    std::atomic<std::size_t> listed{0};
    std::atomic<std::size_t> examined{0};  // candidates whose type and size are known
};

// onBatch gets the plain files of each batch in listing order, batch after batch in listing
// order, on the calling thread, as soon as that batch is examined, while the listing and the
// stats of later batches go on on other threads. Each file's `listed` counts the candidates
// listed up to its batch (a lower bound for the room to reserve), and the views are valid only
// during the callback. NextFailed: every batch read before the failure was passed on. Stopped:
// some, all or none of the batches were. An exception thrown by onBatch ends the listing and
// escapes once its threads are done.
[[nodiscard]] ListEnd ListPlainFileBatches(
    const std::string& dir, const std::function<void(std::span<const PlainFile>)>& onBatch,
    std::stop_token stop = {}, ListProgress* pProgress = nullptr);

// The names of dir's subdirectories (links to directories count), in listing order, without those
// beginning with '.' (on Windows: without those marked hidden or system). The listing's own entry
// types decide; only an entry whose type it does not tell, or a link, is examined. An entry that
// cannot be examined is left out. Returns the reason when dir cannot be listed, and
// std::errc::operation_canceled when stop was requested.
[[nodiscard]] std::error_code ListSubdirectoryNames(const std::string& dir,
                                                    std::vector<std::string>& names,
                                                    std::stop_token stop = {});

// Asks the C library to give large freed blocks back to the system at once. A command's steps make
// and free big buffers one after the other, on several threads; what the allocator kept for reuse
// would only add to the program's peak memory. Called once, at start.
void ReleaseFreedMemoryPromptly();

// How many threads this process can run at once: the processors its affinity mask allows (at
// least 1), which is what a pool should be sized by.
unsigned UsableCores();

// Has handler called in the child of every later fork, before the child goes on: a process
// copied by fork has one thread, whatever the parent's others held locked. Nothing on Windows,
// which has no fork.
void OnForkedChild(void (*handler)());

// The identity the listing gives a file: its device (Windows: volume serial) and file number
// (inode, file id) mixed by the splitmix64 finaliser, 48 bits of it; 0 is kept for "unknown".
[[nodiscard]] inline FileIdentity IdentityFrom(std::uint64_t nDevice, std::uint64_t nFile) {
    std::uint64_t x = nDevice * 0x9E3779B97F4A7C15ull ^ nFile;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    x &= kIdentityBits;  // what a record keeps
    return x == 0 ? 1 : x;
}

// The identity of the file that `path` leads to (links followed), computed exactly as the listing
// computes it, so a later check can tell whether a name still leads to the scanned file.
// Returns 0 and sets ec when the file cannot be examined.
[[nodiscard]] FileIdentity IdentityOf(const std::string& path, std::error_code& ec);

}  // namespace pairsift::platform
