// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A walk of a whole directory tree: every directory under a root, with its plain files, read by
// many threads at once. The files of a tree are matched by their path relative to the root, so
// the walk hands over each directory's relative path with the files found in it.
//
// The same plain-file rules as platform::ListPlainFileBatches hold at every level: names beginning with
// '.' are left out (files and directories alike); a regular file, or a link to one, is a file; a
// real directory is descended, a link to a directory is not. Devices, FIFOs, sockets and dangling
// links are left out. On Windows attributes hide, as in the flat listing: hidden and system
// entries are left out, files and directories alike; a file link is followed; a directory link
// or junction is not descended, and one that leads to another volume (a mounted folder) is
// skipped and reported as another device. Device and file number are the volume serial and file
// id there.
//
// The walk never leaves the root's file system and hands over no directory twice: a directory on
// another device (something mounted inside the tree) is skipped and reported, and so is a
// directory whose device and file number were already reached (a bind mount of a directory above
// it, which is never entered, so the walk ends; or of one met earlier in the order below). A directory that cannot be opened or read is
// skipped and reported with the system's reason; one that vanishes or is replaced while the walk
// runs is reported as vanished. The rest of the tree is read either way.
//
// The answer does not depend on thread timing. Directories come in depth-first pre-order: a
// directory, then each of its subdirectories (with all that is below it) in the order its own
// listing returned them. Files come in listing order. Skipped directories are reported in the
// same order.

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_record.h"

namespace pairsift::tree {

// One plain file of a directory; name is valid as long as the TreeFiles it came from.
struct TreeFile {
    std::string_view name;      // bare name, native bytes
    std::int64_t size = 0;      // the target's, for a link; 0 when the length could not be read
    FileIdentity identity = 0;  // as platform::IdentityFrom computes it; 0 when unknown
};

// The plain files of one directory, names kept back to back.
class TreeFiles {
  public:
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] TreeFile operator[](std::size_t i) const {
        const Entry& e = entries_[i];
        return {std::string_view(names_).substr(e.offset, e.length), e.size, e.identity};
    }
    void Reserve(std::size_t nFiles, std::size_t nNameBytes) {
        entries_.reserve(nFiles);
        names_.reserve(nNameBytes);
    }
    void Add(std::string_view name, std::int64_t size, FileIdentity identity) {
        entries_.push_back({static_cast<std::uint32_t>(names_.size()),
                            static_cast<std::uint32_t>(name.size()), size, identity});
        names_.append(name);
    }

  private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        std::int64_t size;
        FileIdentity identity;
    };
    std::string names_;
    std::vector<Entry> entries_;
};

// Takes the files of each directory as the walk finds them, on the thread that found them, so
// that a caller makes what it needs of them while the walk goes on instead of after it, and the
// walk need not hold them. A directory's files may come in several parts (a wide directory is
// examined in shares by several threads), each part in listing order.
class FileSink {
  public:
    virtual ~FileSink() = default;
    // Called by many threads at once, but never twice at once with one thread number (below the
    // walk's thread count). files is a part of the files of the directory at path (as
    // TreeDirectory::path), valid during the call. What it returns is handed back with the
    // directory (TreeDirectory::parts), for the caller to find what it made. Called for
    // directories that end up skipped too (one that fails part-way, or is reached twice): only
    // the parts handed back count.
    virtual std::uint64_t Take(unsigned thread, const std::string& path,
                               const TreeFiles& files) = 0;
};

// What a sink returned for one part of a directory's files, and how many files that part held.
struct TakenPart {
    std::uint64_t tag = 0;
    std::size_t count = 0;
};

struct TreeDirectory {
    // Relative to the root: "" for the root itself, else its components joined by
    // platform::kSeparator, without a leading or trailing one.
    std::string path;
    TreeFiles files;  // empty when the walk had a sink
    std::vector<TakenPart> parts;  // with a sink: its parts in listing order
};

enum class SkipReason {
    OtherDevice,  // on another file system than the root (a mount point inside the tree)
    Repeated,     // the same directory (device and file number) was already reached
    Unreadable,   // could not be opened or read; error tells why
    Vanished,     // removed, renamed or replaced while the walk ran
};

struct SkippedDirectory {
    std::string path;  // relative to the root, as TreeDirectory::path
    SkipReason reason = SkipReason::Unreadable;
    std::error_code error;  // the system's reason, where it gave one
};

// What the walk has done so far, for a display on another thread.
struct WalkProgress {
    std::atomic<std::size_t> directories{0};  // directories listed
    std::atomic<std::size_t> files{0};        // plain files found in them
};

struct TreeWalk {
    // Set when the root itself could not be opened: then nothing else is.
    std::error_code rootError;
    // A stop was requested before the walk ended. Then directories and skipped are empty: a
    // stopped walk never passes for a whole one.
    bool stopped = false;
    std::vector<TreeDirectory> directories;
    std::vector<SkippedDirectory> skipped;

    [[nodiscard]] bool complete() const { return !rootError && !stopped; }
};

// Walks the tree under root (a link given as the root is followed) on nThreads threads, the
// calling one included; 0 means platform::UsableCores(). Depth does not grow the stack, and the
// number of descriptors held open at once is bounded by the thread count, however many
// directories wait to be read. A requested stop ends the walk soon.
//
// A wide directory is listed and examined at once: each batch of its listing is examined on other
// threads while the listing goes on. The answer is the same however the threads shared the work.
//
// With pSink, every directory's files go to it as they are found (see FileSink) and are not held.
//
// Failures are told by the result; what may escape is an allocation failure, or what pSink throws.
[[nodiscard]] TreeWalk WalkTree(const std::string& root, std::stop_token stop = {},
                                WalkProgress* pProgress = nullptr, unsigned nThreads = 0,
                                FileSink* pSink = nullptr);

}  // namespace pairsift::tree
