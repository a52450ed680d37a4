// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk's Windows primitives: directories opened by their long-form path (so depth is
// not bounded by MAX_PATH), read in bulk with attributes, length and file id in each entry, as
// the flat listing reads them; only a reparse point costs a call of its own.
#include <windows.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "core/sys_calls.h"
#include "core/tree_walk_sys.h"
#include "core/win_handle.h"
#include "core/win_text.h"

namespace pairsift::tree::sys {

namespace {

// The old DOS volume-label bit, left out as the flat listing leaves it out.
constexpr DWORD kVolumeLabel = 0x8;

// What the flat listing leaves out at every level: hidden and system entries, files and
// directories alike.
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | kVolumeLabel;

std::uint64_t FileNumber(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

DirKey KeyOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, FileNumber(info)};
}

std::string Join(const std::string& base, const std::string& relPath) {
    if (relPath.empty()) return base;
    std::string path = base;
    if (path.back() != '\\') path.push_back('\\');
    return path.append(relPath);
}

// A directory's handle with what it is; invalid (GetLastError() set) when it cannot be opened or
// examined. With bLinkItself a reparse point at the end of the path is opened, not followed.
win::UniqueHandle OpenDirectory(const std::wstring& sLongPath, bool bLinkItself,
                                BY_HANDLE_FILE_INFORMATION& info) {
    win::UniqueHandle handle(pairsift::sys::calls().CreateFileW(
        sLongPath.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (bLinkItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
    if (handle && !GetFileInformationByHandle(handle.get(), &info)) return {};
    return handle;
}

Directory Adopt(win::UniqueHandle handle, std::string longPath, DWORD nVolumeSerial) {
    Directory dir(handle.release());
    dir.longPath = std::move(longPath);
    dir.volumeSerial = nVolumeSerial;
    return dir;
}

bool IsLinkTag(std::uint32_t nTag) {
    return nTag == IO_REPARSE_TAG_MOUNT_POINT || nTag == IO_REPARSE_TAG_SYMLINK;
}

// The reparse tag of the entry at sLongPath, for a listing that did not tell it; 0 when it
// cannot be read.
std::uint32_t ReparseTagOf(const std::wstring& sLongPath) {
    win::UniqueHandle handle(pairsift::sys::calls().CreateFileW(
        sLongPath.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!handle ||
        !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info))
        return 0;
    return info.ReparseTag;
}

}  // namespace

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kClosed);
        longPath = std::move(other.longPath);
        volumeSerial = other.volumeSerial;
    }
    return *this;
}

void Directory::Close() {
    if (handle_ != kClosed) CloseHandle(handle_);
    handle_ = kClosed;
}

Directory OpenRoot(const std::string& root, DirKey& key, std::error_code& ec) {
    std::wstring sRoot;
    try {
        sRoot = win::LongPath(root);
    } catch (const std::system_error& e) {
        ec = e.code();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    win::UniqueHandle handle = OpenDirectory(sRoot, false, info);
    if (!handle) {
        ec = win::LastError();
        return {};
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    ec.clear();
    key = KeyOf(info);
    return Adopt(std::move(handle), win::Narrow(sRoot), info.dwVolumeSerialNumber);
}

Opened OpenBelow(const Directory& root, const std::string& relPath, const DirKey& expected,
                 Directory& out, std::error_code& ec) {
    out.Close();
    std::string longPath = Join(root.longPath, relPath);
    BY_HANDLE_FILE_INFORMATION info{};
    // A link put in its place is opened itself, not followed: its file id tells it apart. One put
    // in place of a directory above it leads elsewhere, and the id tells that too. The root is
    // opened as it was at first, its link followed.
    win::UniqueHandle handle = OpenDirectory(win::Widen(longPath), !relPath.empty(), info);
    if (!handle) {
        const DWORD nError = GetLastError();
        ec = win::Win32Error(nError);
        if (nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND ||
            nError == ERROR_DIRECTORY)
            return Opened::Vanished;
        return Opened::Failed;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || KeyOf(info) != expected) {
        ec.clear();  // renamed away and something else put in its place
        return Opened::Vanished;
    }
    ec.clear();
    out = Adopt(std::move(handle), std::move(longPath), info.dwVolumeSerialNumber);
    return Opened::Yes;
}

std::error_code ReadEntries(const Directory& dir, Listing& listing, std::stop_token stop,
                            std::size_t nBatch, const std::function<void(Listing&)>& onFull) {
    // 64 KiB is what the system fills per call; aligned for the entries' 64-bit fields.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    for (FILE_INFO_BY_HANDLE_CLASS eClass = FileIdBothDirectoryRestartInfo;;
         eClass = FileIdBothDirectoryInfo) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        if (!pairsift::sys::calls().GetFileInformationByHandleEx(
                dir.handle(), eClass, buffer.data(),
                static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
            const DWORD nError = GetLastError();
            return nError == ERROR_NO_MORE_FILES ? std::error_code{} : win::Win32Error(nError);
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::wstring_view sName(entry->FileName,
                                          entry->FileNameLength / sizeof(wchar_t));
            if (!(entry->FileAttributes & kHidden) && sName != L"." && sName != L"..") {
                EntryType type;
                type.attributes = entry->FileAttributes;
                // For a reparse point the listing tells its tag where the extended attributes'
                // size would be.
                if (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                    type.reparseTag = entry->EaSize;
                type.size = entry->EndOfFile.QuadPart;
                type.file = static_cast<std::uint64_t>(entry->FileId.QuadPart);
                listing.names.append(win::Narrow(sName)).push_back('\0');
                listing.offsets.push_back(static_cast<std::uint32_t>(listing.names.size()));
                listing.types.push_back(type);
                if (listing.size() >= nBatch) onFull(listing);
            }
            if (entry->NextEntryOffset == 0) break;
            bytes += entry->NextEntryOffset;
        }
    }
}

Examined Examine(const Directory& dir, const Listing& listing, std::size_t i) {
    const EntryType& type = listing.types[i];
    Examined e;
    const bool bDirectory = type.attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!(type.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (bDirectory) {
            e.kind = Kind::Directory;
            e.key = {dir.volumeSerial, type.file};
        } else {
            e.kind = Kind::File;
            e.size = type.size;
            e.identity = platform::IdentityFrom(dir.volumeSerial, type.file);
        }
        return e;
    }
    const std::wstring sPath = win::Widen(Join(dir.longPath, std::string(listing.name(i),
                                                                         listing.length(i))));
    if (bDirectory) {
        const std::uint32_t nTag = type.reparseTag != 0 ? type.reparseTag : ReparseTagOf(sPath);
        if (nTag != 0 && !IsLinkTag(nTag)) {
            // A reparse point that is no link (a cloud or deduplicated folder): a real directory.
            e.kind = Kind::Directory;
            e.key = {dir.volumeSerial, type.file};
            return e;
        }
        // A link to a directory is not descended. A junction to another volume (a mounted
        // folder) is told as that volume's, so that the walk reports it skipped.
        if (nTag != IO_REPARSE_TAG_MOUNT_POINT) return e;
        BY_HANDLE_FILE_INFORMATION info{};
        win::UniqueHandle target = win::OpenForAttributes(sPath);
        if (target && GetFileInformationByHandle(target.get(), &info) &&
            info.dwVolumeSerialNumber != dir.volumeSerial) {
            e.kind = Kind::Directory;
            e.key = KeyOf(info);
        }
        return e;
    }
    // A file link, deduplicated or cloud file is what it leads to, as the flat listing has it:
    // skipped when that is a directory or cannot be reached.
    BY_HANDLE_FILE_INFORMATION info{};
    win::UniqueHandle target = win::OpenForAttributes(sPath);
    if (target && GetFileInformationByHandle(target.get(), &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        e.kind = Kind::File;
        e.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        e.identity = platform::IdentityFrom(info.dwVolumeSerialNumber, FileNumber(info));
    }
    return e;
}

}  // namespace pairsift::tree::sys
