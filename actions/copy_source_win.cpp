// SPDX-License-Identifier: GPL-3.0-or-later
// The primitives of a copy (copy_source.h) on Windows, with the system's own calls. The system's
// CopyFileEx is not used: the progress and cancel the program needs are its own loop.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/copy_source.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

std::error_code LongPathOf(const std::string& sPath, std::wstring& wPath) {
    try {
        wPath = win::LongPath(sPath);
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

}  // namespace

struct CopySource::Native {
    win::UniqueHandle handle;
    win::FileInfo info;
    FileVersion version;
};

CopySource::CopySource() = default;
CopySource::CopySource(CopySource&&) noexcept = default;
CopySource& CopySource::operator=(CopySource&&) noexcept = default;
CopySource::~CopySource() = default;

// Others may go on reading and writing the source, but it cannot be renamed or deleted meanwhile.
std::error_code CopySource::open(const std::string& sPath) {
    native_ = std::make_unique<Native>();
    std::wstring wPath;
    if (std::error_code ec = LongPathOf(sPath, wPath)) return ec;
    native_->handle = win::UniqueHandle(
        sys::calls().CreateFileW(wPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!native_->handle) {
        const std::error_code ec = win::LastError();
        // A directory cannot be opened as a file at all: say what it is rather than "access
        // denied".
        const DWORD nAttributes = GetFileAttributesW(wPath.c_str());
        if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return make_error_code(ActionErrc::NotRegular);
        return ec;
    }
    if (std::error_code ec = win::InfoOf(native_->handle.get(), native_->info)) return ec;
    if (native_->info.isDirectory() || GetFileType(native_->handle.get()) != FILE_TYPE_DISK)
        return make_error_code(ActionErrc::NotRegular);
    native_->version = win::VersionFrom(native_->info);
    return {};
}

const FileVersion& CopySource::version() const {
    return native_->version;
}

std::uint32_t CopySource::bits() const {
    return native_->info.attributes;
}

std::error_code CopySource::versionNow(FileVersion& now) const {
    win::FileInfo after;
    if (std::error_code ec = win::InfoOf(native_->handle.get(), after)) return ec;
    now = win::VersionFrom(after);
    return {};
}

// No way for the file system to move bytes by itself that keeps the progress and cancel.
std::error_code CopySource::moveInto(PendingFile&, std::size_t, std::int64_t& nMoved) {
    nMoved = 0;
    return {};
}

std::error_code CopySource::read(char* p, std::size_t nMax, std::size_t& nRead) {
    DWORD n = 0;
    nRead = 0;
    if (!sys::calls().ReadFile(native_->handle.get(), p, static_cast<DWORD>(nMax), &n, nullptr))
        return win::LastError();
    nRead = n;
    return {};
}

std::error_code CopySource::giveTimesAndBits(PendingFile& copy) const {
    const win::FileInfo& source = native_->info;
    // The source's times and its archive bit; the temporary's hidden bit goes.
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = win::Ticks(source.lastWrite);
    basic.LastAccessTime.QuadPart = win::Ticks(source.lastAccess);
    basic.FileAttributes = source.attributes & FILE_ATTRIBUTE_ARCHIVE;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!sys::calls().SetFileInformationByHandle(copy.handle(), FileBasicInfo, &basic,
                                                 sizeof basic))
        return win::LastError();
    // The read-only bit in a step of its own, after the hidden bit is gone: Wine, asked for both
    // at once, makes the file read-only first and then cannot drop the hidden bit.
    if (source.attributes & FILE_ATTRIBUTE_READONLY) {
        basic.FileAttributes =
            (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
        if (!sys::calls().SetFileInformationByHandle(copy.handle(), FileBasicInfo, &basic,
                                                     sizeof basic))
            return win::LastError();
    }
    return {};
}

// Neither a directory nor a link to one can be replaced by a file.
std::error_code CheckTarget(const std::string& sTarget, const FileVersion& source) {
    std::wstring wTarget;
    if (std::error_code ec = LongPathOf(sTarget, wTarget)) return ec;
    win::FileInfo target;
    if (win::InfoOfPath(wTarget, target)) return {};
    if (IsSameFile(win::VersionFrom(target), source)) return make_error_code(ActionErrc::SameFile);
    if (target.isDirectory()) return std::make_error_code(std::errc::is_a_directory);
    return {};
}

std::string TargetDirectory(const std::string& sTarget) {
    return win::DirectoryOf(sTarget);
}

std::error_code VersionOfCopy(const PendingFile& copy, FileVersion& version) {
    win::FileInfo info;
    if (std::error_code ec = win::InfoOf(copy.handle(), info)) return ec;
    version = win::VersionFrom(info);
    return {};
}

// The file was closed to be renamed: it is looked at by its new name.
std::error_code VersionOfPlaced(const PendingFile&, const std::string& sTarget,
                                FileVersion& version) {
    std::wstring wTarget;
    if (std::error_code ec = LongPathOf(sTarget, wTarget)) return ec;
    win::FileInfo placed;
    if (std::error_code ec = win::InfoOfPath(wTarget, placed, false)) return ec;
    version = win::VersionFrom(placed);
    return {};
}

}  // namespace pairsift
