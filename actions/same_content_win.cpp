// SPDX-License-Identifier: GPL-3.0-or-later
// The open file of a comparison (same_content_file.h) on Windows.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/same_content_file.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {

// Holds one file open for a comparison through a Windows handle, with the version it had when
// opened. open() fills both from the same handle and has to succeed before version() or read(),
// which go through native_ without a check. Each read() continues where the last one stopped,
// because the handle keeps the position.
struct ComparedFile::Native {
    win::UniqueHandle handle;
    FileVersion version;
};

ComparedFile::ComparedFile() = default;
ComparedFile::ComparedFile(ComparedFile&&) noexcept = default;
ComparedFile& ComparedFile::operator=(ComparedFile&&) noexcept = default;
ComparedFile::~ComparedFile() = default;

std::error_code ComparedFile::open(const std::string& sPath) {
    native_ = std::make_unique<Native>();
    std::wstring sLong;
    // open() reports failures by return value, so the exception for a path that cannot be
    // converted is turned into its code here.
    try {
        sLong = win::LongPath(sPath);
    } catch (const std::system_error& e) {
        return e.code();
    }
    // Leaving out a share flag would make this fail when another program already has the file open
    // with that access, and would refuse such access while the comparison runs.
    native_->handle = win::UniqueHandle(sys::calls().CreateFileW(
        sLong.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!native_->handle) return win::LastError();
    win::FileInfo info;
    if (std::error_code ec = win::InfoOf(native_->handle.get(), info)) return ec;
    if (info.isDirectory()) return make_error_code(ActionErrc::NotRegular);
    native_->version = win::VersionFrom(info);
    return {};
}

const FileVersion& ComparedFile::version() const {
    return native_->version;
}

std::error_code ComparedFile::read(char* p, std::size_t nMax, std::size_t& nRead) {
    DWORD n = 0;
    nRead = 0;
    // nMax has to fit in 32 bits: the cast would turn exactly 4 GiB into 0, and the result would
    // look like the end of the file.
    if (!sys::calls().ReadFile(native_->handle.get(), p, static_cast<DWORD>(nMax), &n, nullptr))
        return win::LastError();
    nRead = n;
    return {};
}

}  // namespace pairsift
