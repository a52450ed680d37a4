// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one file on Windows: the same steps as on POSIX, with the system's own calls. The
// system's CopyFileEx is not used: the progress and cancel the program needs are its own loop.
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "actions/action_error.h"
#include "actions/dead_temporaries.h"
#include "actions/pending_copy.h"
#include "actions/pending_file.h"
#include "actions/safe_copy.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

constexpr std::int64_t kBlock = 4 << 20;  // between two progress reports

// The copy's failure: it names both ends; the reason says which failed.
struct Failure {
    const std::string& source;
    const std::string& target;
    FileOperation operation = FileOperation::Copy;
    [[noreturn]] void operator()(std::error_code ec) const {
        throw FileActionError(operation, source, ec, target);
    }
    [[noreturn]] void cancelled() const {
        throw ActionCancelled(FileOperation::Copy, source, target);
    }
    std::wstring longPath(const std::string& sPath) const {
        try {
            return win::LongPath(sPath);
        } catch (const std::system_error& e) {
            (*this)(e.code());
        }
    }
};

using win::Ticks;
using win::VersionFrom;

// Refuses a target that is the source itself or a directory. The file system resolves every
// spelling, case, short name and link of the name: comparing the files the names lead to (volume
// serial and file id) is the one check that catches them all. Neither a directory nor a link to
// one can be replaced by a file.
void CheckTarget(const std::wstring& wTarget, const win::FileInfo& source, const Failure& fail) {
    win::FileInfo target;
    if (win::InfoOfPath(wTarget, target)) return;
    if (IsSameFile(VersionFrom(target), VersionFrom(source)))
        fail(make_error_code(ActionErrc::SameFile));
    if (target.isDirectory()) fail(std::make_error_code(std::errc::is_a_directory));
}

// Opens the source for reading. Others may go on reading and writing it (a change is caught after
// the copy), but it cannot be renamed or deleted under the copy.
win::UniqueHandle OpenSource(const std::wstring& sPath, const Failure& fail) {
    win::UniqueHandle src(
        sys::calls().CreateFileW(sPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (src) return src;
    const std::error_code ec = win::LastError();
    // A directory cannot be opened as a file at all: say what it is rather than "access denied".
    const DWORD nAttributes = GetFileAttributesW(sPath.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(make_error_code(ActionErrc::NotRegular));
    fail(ec);
}

// Appends the source from its position to its end; returns the bytes written.
std::int64_t CopyBytes(HANDLE src, HANDLE dst, std::int64_t nTotal, const BytesCallback& onBytes,
                       const Failure& fail) {
    thread_local std::vector<char> buffer(1 << 20);
    std::int64_t nDone = 0;
    std::int64_t nSinceReport = 0;
    for (;;) {
        DWORD nRead = 0;
        if (!sys::calls().ReadFile(src, buffer.data(), static_cast<DWORD>(buffer.size()), &nRead,
                                   nullptr))
            fail(win::LastError());
        if (nRead == 0) break;
        if (std::error_code ec = win::WriteAll(dst, buffer.data(), nRead)) fail(ec);
        nDone += nRead;
        nSinceReport += nRead;
        if (nSinceReport >= kBlock) {
            nSinceReport = 0;
            if (onBytes && onBytes(nDone, nTotal) == ProgressAnswer::Cancel) fail.cancelled();
        }
    }
    if (nSinceReport > 0 && onBytes && onBytes(nDone, nTotal) == ProgressAnswer::Cancel)
        fail.cancelled();
    return nDone;
}

// A copy written complete, flushed, and closed under its hidden temporary name.
struct Written {
    PendingFile temp;
    std::int64_t bytes = 0;
    FileVersion source;
    FileVersion copy;
};

// Every copy is flushed before it can take its name, whatever the caller asked: flushing a whole
// volume at once needs administrator rights on Windows, so there is no cheaper flush to defer to.
Written WriteFlushed(const std::string& sSource, const std::string& sTarget,
                     const BytesCallback& onBytes, const Failure& fail) {
    const std::wstring wSource = fail.longPath(sSource);
    const std::wstring wTarget = fail.longPath(sTarget);

    win::UniqueHandle src = OpenSource(wSource, fail);
    win::FileInfo source;
    if (std::error_code ec = win::InfoOf(src.get(), source)) fail(ec);
    if (source.isDirectory() || GetFileType(src.get()) != FILE_TYPE_DISK)
        fail(make_error_code(ActionErrc::NotRegular));
    CheckTarget(wTarget, source, fail);

    std::error_code ecCreate;
    Written w{PendingFile::Create(win::DirectoryOf(sTarget), 0, ecCreate), 0, {}, {}};
    if (!w.temp.valid()) fail(ecCreate);
    PendingFile* temp = &w.temp;

    const std::int64_t nCopied = CopyBytes(src.get(), temp->handle(), source.size, onBytes, fail);

    // A rewrite in place keeps the length but moves the times: the copy may hold a mix of both.
    win::FileInfo after;
    if (std::error_code ec = win::InfoOf(src.get(), after)) fail(ec);
    if (nCopied != source.size || VersionFrom(after) != VersionFrom(source))
        fail(make_error_code(ActionErrc::SourceChanged));

    // The source's times and its archive bit; the temporary's hidden bit goes.
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = Ticks(source.lastWrite);
    basic.LastAccessTime.QuadPart = Ticks(source.lastAccess);
    basic.FileAttributes = source.attributes & FILE_ATTRIBUTE_ARCHIVE;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!sys::calls().SetFileInformationByHandle(temp->handle(), FileBasicInfo, &basic,
                                                 sizeof basic))
        fail(win::LastError());
    // The read-only bit in a step of its own, after the hidden bit is gone: Wine, asked for both
    // at once, makes the file read-only first and then cannot drop the hidden bit.
    if (source.attributes & FILE_ATTRIBUTE_READONLY) {
        basic.FileAttributes =
            (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
        if (!sys::calls().SetFileInformationByHandle(temp->handle(), FileBasicInfo, &basic,
                                                     sizeof basic))
            fail(win::LastError());
    }
    if (std::error_code ec = win::FlushFile(temp->handle())) fail(ec);
    win::FileInfo written;
    if (std::error_code ec = win::InfoOf(temp->handle(), written)) fail(ec);
    if (written.size != nCopied) fail(std::make_error_code(std::errc::io_error));
    if (std::error_code ec = temp->close()) fail(ec);
    w.bytes = nCopied;
    w.source = VersionFrom(source);
    w.copy = VersionFrom(written);
    return w;
}

CopyResult CopyFlushed(const std::string& sSource, const std::string& sTarget,
                       const BytesCallback& onBytes) {
    const Failure fail{sSource, sTarget};
    Written w = WriteFlushed(sSource, sTarget, onBytes, fail);
    const std::wstring wTarget = fail.longPath(sTarget);
    std::error_code ecPlace;
    if (!w.temp.place(sTarget, /*bFlushBeforeReplace=*/false, ecPlace)) fail(ecPlace);
    // The copy's version as placed.
    win::FileInfo placed;
    if (std::error_code ec = win::InfoOfPath(wTarget, placed, false)) fail(ec);
    return {w.bytes, w.source, VersionFrom(placed)};
}

}  // namespace

CopyResult CopyFileTo(const std::string& sSource, const std::string& sTarget,
                      const BytesCallback& onBytes) {
    return CopyFlushed(sSource, sTarget, onBytes);
}

std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const BytesCallback& onBytes) {
    return CopyFlushed(sSource, sTarget, onBytes).bytes;
}

// Nothing to hold: every copy is flushed on its own, and names are written through.
VolumeAnchor::~VolumeAnchor() = default;

std::unique_ptr<VolumeAnchor> OpenVolumeAnchor(const std::string& sDir) {
    RemoveDeadTemporaries(sDir);
    return std::make_unique<VolumeAnchor>();
}

std::error_code FlushVolume(VolumeAnchor&) {
    return {};
}

PendingCopy PendingCopy::Write(const std::string& sSource, const std::string& sTarget,
                               const BytesCallback& onBytes, VolumeAnchor&) {
    const Failure fail{sSource, sTarget};
    Written w = WriteFlushed(sSource, sTarget, onBytes, fail);
    return PendingCopy(std::move(w.temp), sSource, sTarget, {w.bytes, w.source, w.copy});
}

RenameResult RenameFile(const std::string& sSource, const std::string& sTarget,
                        const std::function<bool(const FileVersion&)>& mayReplace) {
    const Failure fail{sSource, sTarget, FileOperation::Move};
    const std::wstring wSource = fail.longPath(sSource);
    const std::wstring wTarget = fail.longPath(sTarget);
    win::FileInfo source;
    if (std::error_code ec = win::InfoOfPath(wSource, source, false)) fail(ec);
    // A link moved elsewhere may no longer lead where it did; a copy takes its content instead.
    if (source.isLink()) return {RenameOutcome::NeedsCopy, {}};
    if (source.isDirectory()) fail(make_error_code(ActionErrc::NotRegular));
    // Before any rename: the system renames a file onto itself in another case, and calls it done.
    CheckTarget(wTarget, source, fail);

    const DWORD nWriteThrough = MOVEFILE_WRITE_THROUGH;
    if (!sys::calls().MoveFileExW(wSource.c_str(), wTarget.c_str(), nWriteThrough)) {
        const DWORD nError = GetLastError();
        if (nError == ERROR_NOT_SAME_DEVICE) return {RenameOutcome::NeedsCopy, {}};
        if (nError != ERROR_ALREADY_EXISTS && nError != ERROR_FILE_EXISTS)
            fail(win::Win32Error(nError));
        // The name is taken: by a file the caller may want kept.
        if (const std::optional<FileVersion> inTheWay = VersionOf(sTarget)) {
            if (mayReplace && !mayReplace(*inTheWay)) return {RenameOutcome::TargetKept, *inTheWay};
        }
        if (!sys::calls().MoveFileExW(wSource.c_str(), wTarget.c_str(),
                                      nWriteThrough | MOVEFILE_REPLACE_EXISTING)) {
            if (GetLastError() == ERROR_NOT_SAME_DEVICE) return {RenameOutcome::NeedsCopy, {}};
            fail(win::LastError());
        }
    }
    win::FileInfo placed;
    if (std::error_code ec = win::InfoOfPath(wTarget, placed, false)) fail(ec);
    return {RenameOutcome::Renamed, VersionFrom(placed)};
}

}  // namespace pairsift
