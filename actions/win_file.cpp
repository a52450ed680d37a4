// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/win_file.h"

#include <random>

#include "actions/dead_temporaries.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift::win {

std::int64_t Ticks(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
}

namespace {

// Nanoseconds since 1970, as on POSIX; the system counts 100 ns ticks since 1601.
std::int64_t Nanos(std::int64_t nTicks) {
    constexpr std::int64_t kTicksTo1970 = 116444736000000000;
    return (nTicks - kTicksTo1970) * 100;
}

}  // namespace

FileVersion VersionFrom(const FileInfo& info) {
    return {info.volume, info.index, info.size, Nanos(Ticks(info.lastWrite)), Nanos(info.changed)};
}

std::error_code InfoOf(HANDLE hFile, FileInfo& info) {
    BY_HANDLE_FILE_INFORMATION raw{};
    if (!GetFileInformationByHandle(hFile, &raw)) return LastError();
    info.attributes = raw.dwFileAttributes;
    info.size = (static_cast<std::int64_t>(raw.nFileSizeHigh) << 32) | raw.nFileSizeLow;
    info.volume = raw.dwVolumeSerialNumber;
    info.index = (static_cast<std::uint64_t>(raw.nFileIndexHigh) << 32) | raw.nFileIndexLow;
    info.lastWrite = raw.ftLastWriteTime;
    info.lastAccess = raw.ftLastAccessTime;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(hFile, FileBasicInfo, &basic, sizeof basic))
        return LastError();
    info.changed = basic.ChangeTime.QuadPart;
    return {};
}

std::error_code InfoOfPath(const std::wstring& sPath, FileInfo& info, bool bFollowLinks) {
    UniqueHandle handle =
        bFollowLinks
            ? OpenForAttributes(sPath)
            : UniqueHandle(sys::calls().CreateFileW(
                  sPath.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return LastError();
    return InfoOf(handle.get(), info);
}

std::string DirectoryOf(const std::string& sPath) {
    const std::size_t nSep = sPath.find_last_of("\\/");
    if (nSep == std::string::npos) {
        // "C:name" is relative to that drive's working directory.
        if (sPath.size() >= 2 && sPath[1] == ':') return sPath.substr(0, 2);
        return ".\\";
    }
    return sPath.substr(0, nSep + 1);
}

PendingFile::PendingFile(const std::string& sDirectory) {
    std::wstring sDir = LongPath(sDirectory);
    if (sDir.back() != L'\\') sDir.push_back(L'\\');
    thread_local std::mt19937_64 random{std::random_device{}()};
    const ProcessOwner us = ThisProcess();
    for (int nTry = 0; nTry < 100; ++nTry) {
        // Named for this process: a clean-up elsewhere leaves it also once it is closed.
        std::wstring sPath = sDir + Widen(TemporaryName(us, random()));
        // Hidden, so a scan of the directory never lists it; no sharing until it is in place.
        HANDLE h = sys::calls().CreateFileW(sPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            path_ = std::move(sPath);
            handle_ = UniqueHandle(h);
            return;
        }
        const DWORD nError = GetLastError();
        if (nError != ERROR_FILE_EXISTS && nError != ERROR_ALREADY_EXISTS)
            throw std::system_error(Win32Error(nError));
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::move(other.handle_)),
      committed_(std::exchange(other.committed_, true)) {
    other.path_.clear();
}

PendingFile PendingFile::Create(const std::string& sDir, std::uint32_t, std::error_code& ec, Kind) {
    ec.clear();
    try {
        return PendingFile(sDir);
    } catch (const std::system_error& e) {
        ec = e.code();
        return {};
    }
}

bool PendingFile::write(std::string_view sData, std::error_code& ec) {
    ec = WriteAll(handle_.get(), sData.data(), sData.size());
    return !ec;
}

bool PendingFile::keep(std::optional<std::uint32_t> nBits, std::error_code& ec) {
    ec.clear();
    // Also drops the hidden bit that the file had while pending, unless the replaced file had it.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = nBits && *nBits != 0 ? *nBits : FILE_ATTRIBUTE_NORMAL;
    if (!sys::calls().SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic,
                                                 sizeof basic)) {
        ec = LastError();
        return false;
    }
    return true;
}

bool PendingFile::flush(std::error_code& ec) {
    ec = FlushFile(handle_.get());
    return !ec;
}

bool PendingFile::place(const std::string& sTarget, bool, std::error_code& ec) {
    ec.clear();
    // A file open without sharing cannot be renamed; the rename is written through.
    if ((ec = close())) return false;
    try {
        ec = RenameOver(path_, LongPath(sTarget));
    } catch (const std::system_error& e) {
        ec = e.code();
    }
    if (ec) return false;
    commit();
    return true;
}

bool PendingFile::placeIfFree(const std::string& sTarget, bool& bTaken, std::error_code& ec) {
    ec.clear();
    bTaken = false;
    if ((ec = close())) return false;
    std::wstring wTarget;
    try {
        wTarget = LongPath(sTarget);
    } catch (const std::system_error& e) {
        ec = e.code();
        return false;
    }
    if (sys::calls().MoveFileExW(path_.c_str(), wTarget.c_str(), MOVEFILE_WRITE_THROUGH)) {
        commit();
        return true;
    }
    const DWORD nError = GetLastError();
    if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) {
        bTaken = true;
        return true;
    }
    ec = Win32Error(nError);
    return false;
}

PendingFile::~PendingFile() {
    handle_ = UniqueHandle();
    if (!committed_ && !path_.empty()) {
        // The read-only bit may already be carried over; it would stop the delete. Best effort, as
        // on every way out: a temporary left behind is a dead writer's, which the next clean-up
        // in this directory removes.
        (void)SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        (void)DeleteFileW(path_.c_str());
    }
}

std::error_code PendingFile::close() {
    return handle_.closeChecked() ? std::error_code() : LastError();
}

std::error_code WriteAll(HANDLE hFile, const char* data, std::size_t nBytes) {
    while (nBytes > 0) {
        const DWORD nChunk = static_cast<DWORD>(std::min<std::size_t>(nBytes, 1u << 30));
        DWORD nWritten = 0;
        if (!sys::calls().WriteFile(hFile, data, nChunk, &nWritten, nullptr)) return LastError();
        if (nWritten == 0) return std::make_error_code(std::errc::io_error);
        data += nWritten;
        nBytes -= nWritten;
    }
    return {};
}

std::error_code FlushFile(HANDLE hFile) {
    return sys::calls().FlushFileBuffers(hFile) ? std::error_code() : LastError();
}

std::error_code RenameOver(const std::wstring& sFrom, const std::wstring& sTo) {
    // Not ReplaceFileW: it is not one step, and on failure may leave the target under another name.
    if (!sys::calls().MoveFileExW(sFrom.c_str(), sTo.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastError();
    return {};
}

}  // namespace pairsift::win
