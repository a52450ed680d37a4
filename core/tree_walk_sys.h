// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The primitives the tree walk (tree_walk.cpp) is built on, one implementation per platform
// (tree_walk_posix.cpp, tree_walk_win.cpp). Not for use outside the walk.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/file_record.h"

namespace pairsift::tree::sys {

// What tells one directory from another: its device and file number.
struct DirKey {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const DirKey&) const = default;
};

// An open directory; closed when destroyed. On POSIX it holds a descriptor, below which names are
// opened; on Windows a handle, with what Windows needs beside it to open names below it by path.
class Directory {
  public:
#ifdef _WIN32
    using Handle = void*;  // a HANDLE
    static constexpr Handle kClosed = nullptr;
#else
    using Handle = int;  // a descriptor
    static constexpr Handle kClosed = -1;
#endif
    Directory() = default;
    explicit Directory(Handle handle) : handle_(handle) {}
    Directory(Directory&& other) noexcept { *this = std::move(other); }
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory() { Close(); }

    void Close();
    [[nodiscard]] bool is_open() const { return handle_ != kClosed; }
    [[nodiscard]] Handle handle() const { return handle_; }

#ifdef _WIN32
    // The long form of the path it was opened by (UTF-8), and its volume's serial number.
    std::string longPath;
    std::uint32_t volumeSerial = 0;
#endif

  private:
    Handle handle_ = kClosed;
};

// What the listing told of one entry beside its name: on POSIX the kind (d_type); on Windows its
// attributes, length, file number and reparse tag (0 when the listing did not tell it).
#ifdef _WIN32
struct EntryType {
    std::uint32_t attributes = 0;
    std::uint32_t reparseTag = 0;
    std::int64_t size = 0;
    std::uint64_t file = 0;
};
#else
using EntryType = unsigned char;
#endif

// The entries of one directory that may be files or subdirectories, names back to back, each
// with what the listing told of it.
struct Listing {
    std::string names;
    std::vector<std::uint32_t> offsets{0};
    std::vector<EntryType> types;
    [[nodiscard]] std::size_t size() const { return types.size(); }
    [[nodiscard]] const char* name(std::size_t i) const { return names.data() + offsets[i]; }
    [[nodiscard]] std::size_t length(std::size_t i) const {
        return offsets[i + 1] - offsets[i] - 1;
    }
};

enum class Kind : std::uint8_t {
    Other,      // not a plain file and not a directory to descend (or gone before it was read)
    File,       // a plain file: size and identity tell what it is
    Directory,  // a real directory: key tells which
    DirectoryGone,  // listed as a directory, gone before it could be examined
};

struct Examined {
    Kind kind = Kind::Other;
    std::int64_t size = 0;
    FileIdentity identity = 0;
    DirKey key;
};

// Opens the root, following a link; key is what it is.
[[nodiscard]] Directory OpenRoot(const std::string& root, DirKey& key, std::error_code& ec);

enum class Opened { Yes, Vanished, Failed };
// Opens the directory at relPath below root ("" for root itself), through no link, and checks it
// is still the one listed as `expected`. Vanished when it is gone or is another one now; Failed,
// with the reason in ec, when it is there and cannot be opened.
[[nodiscard]] Opened OpenBelow(const Directory& root, const std::string& relPath,
                               const DirKey& expected, Directory& out, std::error_code& ec);

// Reads the entries of dir that may be plain files or directories, without hidden ones, into
// listing. Each time listing holds nBatch entries, onFull is called with it and takes them
// (leaving it empty, as Listing{} is), so that they can be examined while the reading goes on;
// what is left when the directory ends stays in listing. Returns the reason when reading fails,
// std::errc::operation_canceled when stop was requested; what onFull throws goes to the caller.
[[nodiscard]] std::error_code ReadEntries(const Directory& dir, Listing& listing,
                                          std::stop_token stop, std::size_t nBatch,
                                          const std::function<void(Listing&)>& onFull);

// What entry i of the listing of dir is.
[[nodiscard]] Examined Examine(const Directory& dir, const Listing& listing, std::size_t i);

}  // namespace pairsift::tree::sys
