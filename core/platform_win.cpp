// SPDX-License-Identifier: GPL-3.0-or-later
// Windows listing: the directory's entries in bulk, with attributes, length and file id in each,
// so a directory of any size costs a few system calls per thousand names and no open per file.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "core/platform.h"
#include "core/win_handle.h"
#include "core/win_text.h"

namespace pairsift::platform {

namespace {

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return platform::IdentityFrom(
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// The old DOS volume-label bit: never a file, though the attribute has no Win32 name any more.
constexpr DWORD kVolumeLabel = 0x8;

bool Listable(DWORD nAttributes) {
    return (nAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | kVolumeLabel)) == 0;
}

struct Candidate {
    std::size_t offset;  // into the names buffer, NUL-terminated
    std::size_t length;
    std::int64_t size;
    FileIdentity identity;
};

// Plain means, on Windows: an entry that is neither a directory nor hidden, system or a volume
// label. Read-only and archive files are plain. A reparse point that is not a directory (a file
// symbolic link, a deduplicated or cloud file) is followed as POSIX follows a link: listed with the
// length and identity of the file it leads to, and skipped when that is a directory or cannot be
// reached.
//
// The whole listing: the plain files' names back to back in `names`, with what the listing said of
// each in `candidates`, and how many entries it offered in nListed.
ListEnd ListAll(const std::string& dir, std::string& names, std::vector<Candidate>& candidates,
                std::size_t& nListed, std::stop_token stop, ListProgress* pProgress) {
    std::wstring sDir;
    try {
        sDir = win::LongPath(dir);
    } catch (const std::system_error&) {
        return ListEnd::OpenFailed;
    }
    win::UniqueHandle handle(CreateFileW(
        sDir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return ListEnd::OpenFailed;
    BY_HANDLE_FILE_INFORMATION dirInfo{};
    if (!GetFileInformationByHandle(handle.get(), &dirInfo) ||
        !(dirInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ListEnd::OpenFailed;
    }
    if (!sDir.empty() && sDir.back() != L'\\') sDir.push_back(L'\\');

    ListEnd end = ListEnd::Complete;
    // 64 KiB is what the system fills per call; aligned for the entries' 64-bit fields.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    for (FILE_INFO_BY_HANDLE_CLASS eClass = FileIdBothDirectoryRestartInfo;;
         eClass = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(handle.get(), eClass, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
            if (GetLastError() != ERROR_NO_MORE_FILES) end = ListEnd::NextFailed;
            break;
        }
        if (stop.stop_requested()) return ListEnd::Stopped;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            ++nListed;
            const DWORD nAttributes = entry->FileAttributes;
            if (Listable(nAttributes)) {
                const std::wstring_view sName(entry->FileName,
                                              entry->FileNameLength / sizeof(wchar_t));
                Candidate c{
                    names.size(), 0, entry->EndOfFile.QuadPart,
                    platform::IdentityFrom(dirInfo.dwVolumeSerialNumber,
                                           static_cast<std::uint64_t>(entry->FileId.QuadPart))};
                bool bKeep = true;
                if (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                    BY_HANDLE_FILE_INFORMATION info{};
                    win::UniqueHandle target = win::OpenForAttributes(sDir + std::wstring(sName));
                    bKeep = target && GetFileInformationByHandle(target.get(), &info) &&
                            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
                    if (bKeep) {
                        c.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) |
                                 info.nFileSizeLow;
                        c.identity = IdentityFrom(info);
                    }
                }
                if (bKeep) {
                    names += win::Narrow(sName);
                    c.length = names.size() - c.offset;
                    names.push_back('\0');
                    candidates.push_back(c);
                }
            }
            if (entry->NextEntryOffset == 0) break;
            bytes += entry->NextEntryOffset;
        }
        if (pProgress) pProgress->listed.store(nListed, std::memory_order_relaxed);
    }
    // Length and identity came with each entry: every candidate is examined once it is listed.
    if (pProgress) {
        pProgress->listed.store(candidates.size(), std::memory_order_relaxed);
        pProgress->examined.store(candidates.size(), std::memory_order_relaxed);
    }

    return end;
}

PlainFile FileOf(const std::string& names, const Candidate& c, std::size_t nListed) {
    PlainFile file;
    file.name = std::string_view(names.data() + c.offset, c.length);
    file.size = c.size;
    file.identity = c.identity;
    file.listed = nListed;
    return file;
}

}  // namespace

// The listing brings every length with the names, so there is nothing to do beside it: the files
// are passed on once it is read, a thousand at a time.
ListEnd ListPlainFileBatches(const std::string& dir,
                             const std::function<void(std::span<const PlainFile>)>& onBatch,
                             std::stop_token stop, ListProgress* pProgress) {
    std::string names;
    std::vector<Candidate> candidates;
    std::size_t nListed = 0;
    const ListEnd end = ListAll(dir, names, candidates, nListed, stop, pProgress);
    if (end == ListEnd::OpenFailed || end == ListEnd::Stopped) return end;
    constexpr std::size_t kPerBatch = 1024;
    std::vector<PlainFile> files;
    for (std::size_t first = 0; first < candidates.size(); first += kPerBatch) {
        files.clear();
        for (std::size_t i = first; i < std::min(candidates.size(), first + kPerBatch); ++i)
            files.push_back(FileOf(names, candidates[i], nListed));
        onBatch(files);
    }
    return end;
}

std::error_code ListSubdirectoryNames(const std::string& dir, std::vector<std::string>& names,
                                      std::stop_token stop) {
    names.clear();
    std::wstring sDir;
    try {
        sDir = win::LongPath(dir);
    } catch (const std::system_error& e) {
        return e.code();
    }
    if (sDir.back() != L'\\') sDir.push_back(L'\\');
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW((sDir + L"*").c_str(), FindExInfoBasic, &data,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return win::LastError();
    std::error_code ec;
    std::size_t nRead = 0;
    do {
        if (++nRead % 4096 == 0 && stop.stop_requested()) {
            ec = std::make_error_code(std::errc::operation_canceled);
            break;
        }
        const std::wstring_view sName(data.cFileName);
        if (sName == L"." || sName == L"..") continue;
        // Hidden and system folders are left out, as Explorer leaves them out.
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(win::Narrow(sName));
    } while (FindNextFileW(h, &data));
    if (!ec && GetLastError() != ERROR_NO_MORE_FILES) ec = win::LastError();
    FindClose(h);
    return ec;
}

void ReleaseFreedMemoryPromptly() {
    // Nothing to ask: blocks above the Windows heap's threshold come from the system and go back
    // to it as they are freed.
}

void OnForkedChild(void (*)()) {}  // no fork on Windows

unsigned UsableCores() {
    DWORD_PTR nProcess = 0, nSystem = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &nProcess, &nSystem) || nProcess == 0)
        return 1;
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(nProcess)));
}

FileIdentity IdentityOf(const std::string& path, std::error_code& ec) {
    std::wstring sPath;
    try {
        sPath = win::LongPath(path);
    } catch (const std::system_error& e) {
        ec = e.code();
        return 0;
    }
    win::UniqueHandle handle = win::OpenForAttributes(sPath);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &info)) {
        ec = win::LastError();
        return 0;
    }
    ec.clear();
    return IdentityFrom(info);
}

}  // namespace pairsift::platform
