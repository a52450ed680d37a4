// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows only: the few file primitives the actions are built from, so that each action reads as
// its steps and the same steps serve a new action. Paths are the long form from win::LongPath.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "actions/file_version.h"
#include "core/win_handle.h"

namespace pairsift::win {

// What the system says of one open file: the raw answer that VersionFrom turns into the
// FileVersion every comparison uses, with the attributes and times a copy carries over.
struct FileInfo {
    DWORD attributes = 0;
    std::int64_t size = 0;
    std::uint64_t volume = 0;  // volume serial number
    std::uint64_t index = 0;   // file id on that volume
    FILETIME lastWrite{};
    FILETIME lastAccess{};
    std::int64_t changed = 0;  // when the file or its attributes last changed, 100 ns ticks

    [[nodiscard]] bool isLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

    [[nodiscard]] bool isDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// The file's version: volume serial and file id, length, last write and change time.
FileVersion VersionFrom(const FileInfo& info);

// 100 ns ticks since 1601, as a FILETIME holds them.
std::int64_t Ticks(const FILETIME& t);

// The information of an open file; the error when the system gives none.
[[nodiscard]] std::error_code InfoOf(HANDLE hFile, FileInfo& info);

// The information of the file a path leads to, links followed; with bFollowLinks false, of the
// name itself (a link is then a link).
[[nodiscard]] std::error_code InfoOfPath(const std::wstring& sPath, FileInfo& info,
                                         bool bFollowLinks = true);

// The directory part of a target path ("C:\a\b.txt" gives "C:\a\", "b.txt" gives ".\").
std::string DirectoryOf(const std::string& sPath);

// A new hidden file in a directory, open for writing, that no one else has: the file a copy or a
// list is written into before it takes its name. One idea with PendingFile of safe_copy_temp.h,
// its POSIX half: both are named as dead_temporaries.h says, for this process, so a clean-up
// leaves them while it runs, also once closed. It is removed when the object goes unless
// commit() was called after it was renamed into place.
class PendingFile {
  public:
    // Throws std::system_error with the system's reason when no such file can be created.
    explicit PendingFile(const std::string& sDirectory);
    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // The members of pending_file.h, which the POSIX half has too. nMode is POSIX's only, and so
    // is a file without a name: here every pending file has its hidden name.
    enum class Kind { Unnamed, Named };
    static PendingFile Create(const std::string& sDir, std::uint32_t nMode, std::error_code& ec,
                              Kind eKind = Kind::Unnamed);
    [[nodiscard]] bool valid() const { return static_cast<bool>(handle_); }
    [[nodiscard]] bool write(std::string_view sData, std::error_code& ec);
    [[nodiscard]] bool keep(std::optional<std::uint32_t> nBits, std::error_code& ec);
    [[nodiscard]] bool flush(std::error_code& ec);
    [[nodiscard]] bool place(const std::string& sTarget, bool bFlushBeforeReplace,
                             std::error_code& ec);
    [[nodiscard]] bool placeIfFree(const std::string& sTarget, bool& bTaken, std::error_code& ec);
    // Names are written through: nothing is left to flush.
    [[nodiscard]] bool flushName(std::error_code& ec) {
        ec.clear();
        return true;
    }

    HANDLE handle() const { return handle_.get(); }
    const std::wstring& path() const { return path_; }
    // Closes the file, reporting a failed close (lost data) as an error.
    [[nodiscard]] std::error_code close();
    [[nodiscard]] bool closeDescriptor(std::error_code& ec) {
        ec = close();
        return !ec;
    }
    void commit() { committed_ = true; }

  private:
    std::wstring path_;
    UniqueHandle handle_;
    bool committed_ = false;
};

// Writes all of the buffer, or returns the reason it could not.
[[nodiscard]] std::error_code WriteAll(HANDLE hFile, const char* data, std::size_t nBytes);

// Forces the file's data and metadata to the disk.
[[nodiscard]] std::error_code FlushFile(HANDLE hFile);

// Renames sFrom to sTo in one step, replacing a file of that name, and returns only once the rename
// is on the disk (write-through: the directory entry needs no separate flush). An existing target
// stays as it was when this fails.
[[nodiscard]] std::error_code RenameOver(const std::wstring& sFrom, const std::wstring& sTo);

}  // namespace pairsift::win
