// SPDX-License-Identifier: GPL-3.0-or-later
// A file open for reading (readable_file.h) on Windows, with the system's own calls.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/readable_file.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {

// A copy's source may not be renamed or deleted meanwhile; a compared file may.
std::error_code ReadableFile::open(const std::string& sPath, Purpose ePurpose) {
    version_ = {};
    std::wstring wPath;
    try {
        wPath = win::LongPath(sPath);
    } catch (const std::system_error& e) {
        return e.code();
    }
    const bool bCopy = ePurpose == Purpose::Copy;
    const DWORD nShare =
        FILE_SHARE_READ | FILE_SHARE_WRITE | (bCopy ? 0 : static_cast<DWORD>(FILE_SHARE_DELETE));
    handle_ = win::UniqueHandle(sys::calls().CreateFileW(wPath.c_str(), GENERIC_READ, nShare,
                                                         nullptr, OPEN_EXISTING,
                                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle_) {
        const std::error_code ec = win::LastError();
        // A directory cannot be opened as a file at all: a copy says what it is rather than
        // "access denied".
        const DWORD nAttributes =
            bCopy ? GetFileAttributesW(wPath.c_str()) : INVALID_FILE_ATTRIBUTES;
        if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return make_error_code(ActionErrc::NotRegular);
        return ec;
    }
    if (std::error_code ec = win::InfoOf(handle_.get(), info_)) return ec;
    if (info_.isDirectory() || (bCopy && GetFileType(handle_.get()) != FILE_TYPE_DISK))
        return make_error_code(ActionErrc::NotRegular);
    version_ = win::VersionFrom(info_);
    return {};
}

std::error_code ReadableFile::read(char* p, std::size_t nMax, std::size_t& nRead) {
    DWORD n = 0;
    nRead = 0;
    if (!sys::calls().ReadFile(handle_.get(), p, static_cast<DWORD>(nMax), &n, nullptr))
        return win::LastError();
    nRead = n;
    return {};
}

std::uint32_t ReadableFile::bits() const {
    return info_.attributes;
}

std::error_code ReadableFile::versionNow(FileVersion& now) const {
    win::FileInfo after;
    if (std::error_code ec = win::InfoOf(handle_.get(), after)) return ec;
    now = win::VersionFrom(after);
    return {};
}

// No way for the file system to move bytes by itself that keeps the progress and cancel.
std::error_code ReadableFile::moveInto(PendingFile&, std::size_t, std::int64_t& nMoved) {
    nMoved = 0;
    return {};
}

std::error_code ReadableFile::giveTimesAndBits(PendingFile& copy) const {
    // This file's times and its archive bit; the temporary's hidden bit goes.
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = win::Ticks(info_.lastWrite);
    basic.LastAccessTime.QuadPart = win::Ticks(info_.lastAccess);
    basic.FileAttributes = info_.attributes & FILE_ATTRIBUTE_ARCHIVE;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!sys::calls().SetFileInformationByHandle(copy.handle(), FileBasicInfo, &basic,
                                                 sizeof basic))
        return win::LastError();
    // The read-only bit in a step of its own, after the hidden bit is gone: Wine, asked for both
    // at once, makes the file read-only first and then cannot drop the hidden bit.
    if (info_.attributes & FILE_ATTRIBUTE_READONLY) {
        basic.FileAttributes =
            (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
        if (!sys::calls().SetFileInformationByHandle(copy.handle(), FileBasicInfo, &basic,
                                                     sizeof basic))
            return win::LastError();
    }
    return {};
}

}  // namespace pairsift
