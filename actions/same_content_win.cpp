// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two files' bytes on Windows: volume serial and file id tell one file under two names.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/same_content.h"
#include "actions/same_content_blocks.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

[[noreturn]] void FailRead(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Read, sPath, ec);
}

struct OpenFile {
    win::UniqueHandle handle;
    win::FileInfo info;
};

OpenFile Open(const std::string& sPath) {
    std::wstring sLong;
    try {
        sLong = win::LongPath(sPath);
    } catch (const std::system_error& e) {
        FailRead(sPath, e.code());
    }
    OpenFile f{
        win::UniqueHandle(sys::calls().CreateFileW(
            sLong.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)),
        {}};
    if (!f.handle) FailRead(sPath, win::LastError());
    if (std::error_code ec = win::InfoOf(f.handle.get(), f.info)) FailRead(sPath, ec);
    if (f.info.isDirectory()) FailRead(sPath, make_error_code(ActionErrc::NotRegular));
    return f;
}

// Fills up to nWant bytes, fewer only at the end of the file.
std::int64_t ReadFull(HANDLE h, char* p, std::int64_t nWant, const std::string& sPath) {
    std::int64_t nGot = 0;
    while (nGot < nWant) {
        DWORD n = 0;
        if (!sys::calls().ReadFile(h, p + nGot, static_cast<DWORD>(nWant - nGot), &n, nullptr))
            FailRead(sPath, win::LastError());
        if (n == 0) break;
        nGot += n;
    }
    return nGot;
}

}  // namespace

ContentMatch CompareContents(const std::string& sA, const std::string& sB,
                             const BytesCallback& onBytes) {
    const OpenFile a = Open(sA);
    const OpenFile b = Open(sB);
    if (IsSameFile(win::VersionFrom(a.info), win::VersionFrom(b.info)))
        return ContentMatch::SameFile;
    if (a.info.size != b.info.size) return ContentMatch::Different;

    return CompareBlocks(
        a.info.size, [&](char* p, std::int64_t n) { return ReadFull(a.handle.get(), p, n, sA); },
        [&](char* p, std::int64_t n) { return ReadFull(b.handle.get(), p, n, sB); }, sA, onBytes);
}

}  // namespace pairsift
