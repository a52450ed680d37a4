// The copy of one file on Windows: the same steps as on POSIX, with the system's own calls. The
// system's CopyFileEx is not used: the progress and cancel the program needs are its own loop.
#include <windows.h>

#include <optional>
#include <vector>

#include "actions/action_error.h"
#include "actions/safe_copy.h"
#include "actions/win_file.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

constexpr std::int64_t kBlock = 4 << 20;  // between two progress reports

// The copy's failure: it names both ends; the reason says which failed.
struct Failure {
    const std::string& source;
    const std::string& target;
    [[noreturn]] void operator()(std::error_code ec) const {
        throw FileActionError(FileOperation::Copy, source, ec, target);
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

// Opens the source for reading. Others may go on reading and writing it (a change of length is
// caught after the copy), but it cannot be renamed or deleted under the copy.
win::UniqueHandle OpenSource(const std::wstring& sPath, const Failure& fail) {
    win::UniqueHandle src(CreateFileW(sPath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (src) return src;
    const std::error_code ec = win::LastError();
    // A directory cannot be opened as a file at all: say what it is rather than "access denied".
    const DWORD nAttributes = GetFileAttributesW(sPath.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(make_error_code(ActionErrc::NotRegular));
    fail(ec);
}

// Appends the source from its position to its end; returns the bytes written.
std::int64_t CopyBytes(HANDLE src, HANDLE dst, std::int64_t nTotal,
                       const CopyBytesCallback& onBytes, const Failure& fail) {
    std::vector<char> buffer(1 << 20);
    std::int64_t nDone = 0;
    std::int64_t nSinceReport = 0;
    for (;;) {
        DWORD nRead = 0;
        if (!ReadFile(src, buffer.data(), static_cast<DWORD>(buffer.size()), &nRead, nullptr))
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

}  // namespace

std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const CopyBytesCallback& onBytes) {
    const Failure fail{sSource, sTarget};
    const std::wstring wSource = fail.longPath(sSource);
    const std::wstring wTarget = fail.longPath(sTarget);

    win::UniqueHandle src = OpenSource(wSource, fail);
    win::FileInfo source;
    if (std::error_code ec = win::InfoOf(src.get(), source)) fail(ec);
    if (source.isDirectory() || GetFileType(src.get()) != FILE_TYPE_DISK)
        fail(make_error_code(ActionErrc::NotRegular));

    // The file system resolves every spelling, case, short name and link of the target: comparing
    // the files the names lead to (volume serial and file id) is the one check that catches them.
    win::FileInfo target;
    if (!win::InfoOfPath(wTarget, target)) {
        if (target.sameFileAs(source)) fail(make_error_code(ActionErrc::SameFile));
        // Fail before copying anything when the name is taken by a directory (or a link to one:
        // a file cannot replace either).
        if (target.isDirectory()) fail(std::make_error_code(std::errc::is_a_directory));
    }

    std::optional<win::TemporaryFile> temp;
    try {
        temp.emplace(win::DirectoryOf(sTarget));
    } catch (const std::system_error& e) {
        fail(e.code());
    }

    const std::int64_t nCopied = CopyBytes(src.get(), temp->handle(), source.size, onBytes, fail);

    win::FileInfo after;
    if (std::error_code ec = win::InfoOf(src.get(), after)) fail(ec);
    if (nCopied != source.size || after.size != source.size)
        fail(make_error_code(ActionErrc::SourceChanged));

    // The source's times and its read-only and archive bits; the temporary's hidden bit goes.
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.LowPart = source.lastWrite.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(source.lastWrite.dwHighDateTime);
    basic.LastAccessTime.LowPart = source.lastAccess.dwLowDateTime;
    basic.LastAccessTime.HighPart = static_cast<LONG>(source.lastAccess.dwHighDateTime);
    basic.FileAttributes = source.attributes & FILE_ATTRIBUTE_ARCHIVE;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(temp->handle(), FileBasicInfo, &basic, sizeof basic))
        fail(win::LastError());
    // The read-only bit in a step of its own, after the hidden bit is gone: Wine, asked for both
    // at once, makes the file read-only first and then cannot drop the hidden bit.
    if (source.attributes & FILE_ATTRIBUTE_READONLY) {
        basic.FileAttributes =
            (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
        if (!SetFileInformationByHandle(temp->handle(), FileBasicInfo, &basic, sizeof basic))
            fail(win::LastError());
    }
    if (std::error_code ec = win::FlushFile(temp->handle())) fail(ec);
    win::FileInfo written;
    if (std::error_code ec = win::InfoOf(temp->handle(), written)) fail(ec);
    if (written.size != nCopied) fail(std::make_error_code(std::errc::io_error));
    if (std::error_code ec = temp->close()) fail(ec);

    if (std::error_code ec = win::RenameOver(temp->path(), wTarget)) fail(ec);
    temp->commit();
    return nCopied;
}

}  // namespace pairsift
