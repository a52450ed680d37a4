// SPDX-License-Identifier: GPL-3.0-or-later
// The Recycle Bin, through the system shell's IFileOperation (recycle_win.h says what its answers
// mean); this file asks which volumes have a bin and puts a file set aside back under its own name.
// The file system's calls take the long form of a path; the shell is given the name as the user
// sees it, since it parses names rather than passing them on.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <string>

#include "actions/action_error.h"
#include "actions/recycle_win.h"
#include "actions/trash.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

// COM for this thread while the object lives; a thread that already has it keeps its own.
class ComScope {
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
};

[[noreturn]] void Fail(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Trash, sPath, ec);
}

// The root of the volume sDir lies on ("C:\", "\\server\share\"), or empty when it has none.
std::wstring VolumeRoot(const std::string& sDir) {
    const std::wstring sWide = win::Widen(sDir);
    wchar_t sRoot[MAX_PATH + 1];
    if (!GetVolumePathNameW(sWide.c_str(), sRoot, MAX_PATH + 1)) return {};
    return sRoot;
}

// A new operation of the system's shell in op.
HRESULT CreateOperation(ComPtr<IFileOperation>& op) {
    return CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                            reinterpret_cast<void**>(&op.p));
}

// Recycles the file at sPath, or throws; the file is then where it was.
void Recycle(const std::string& sPath) {
    ComScope com;
    ComPtr<IFileOperation> op;
    HRESULT hr = CreateOperation(op);
    if (FAILED(hr)) Fail(sPath, win::HresultError(hr));
    // A parsed name is a name only: no wildcard, no list of names.
    ComPtr<IShellItem> item;
    hr = SHCreateItemFromParsingName(win::Widen(sPath).c_str(), nullptr, IID_IShellItem,
                                     reinterpret_cast<void**>(&item.p));
    if (FAILED(hr)) Fail(sPath, win::HresultError(hr));
    win::RecycleThrough(*op.p, *item.p, sPath);
}

// Whether the system's shell can recycle at all.
bool ShellRecycles() {
    ComScope com;
    ComPtr<IFileOperation> op;
    return SUCCEEDED(CreateOperation(op)) && win::TakesRecycleFlags(*op.p);
}

}  // namespace

// A volume has a bin when it is a fixed local drive, the shell can tell what its bin holds and the
// shell can recycle at all. Removable and network drives have none (the shell deletes there for
// good), so the drive type is asked first; the query then rules out a drive whose bin the shell
// cannot reach.
bool HasTrash(const std::string& sDir) {
    std::wstring sLong;
    try {
        sLong = win::LongPath(sDir);
    } catch (const std::system_error&) {
        return false;
    }
    const DWORD nAttributes = GetFileAttributesW(sLong.c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES || !(nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const std::wstring sRoot = VolumeRoot(sDir);
    if (sRoot.empty() || GetDriveTypeW(sRoot.c_str()) != DRIVE_FIXED) return false;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(SHQueryRecycleBinW(sRoot.c_str(), &info)) && ShellRecycles();
}

// The bin records the path a file has when it is recycled. A file set aside under another name is
// therefore first put back under its own name, when that is free, so that it is restored there;
// when the name was taken meanwhile it is recycled from where it is (still restorable, beside its
// directory), rather than kept from the bin.
void MoveToTrash(const std::string& sPath, const std::string& sRestoreTo) {
    if (sRestoreTo.empty() || sRestoreTo == sPath) {
        Recycle(sPath);
        return;
    }
    std::wstring sFrom, sBack;
    try {
        sFrom = win::LongPath(sPath);
        sBack = win::LongPath(sRestoreTo);
    } catch (const std::system_error& e) {
        Fail(sPath, e.code());
    }
    if (!sys::calls().MoveFileExW(sFrom.c_str(), sBack.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD nError = GetLastError();
        if (nError != ERROR_ALREADY_EXISTS && nError != ERROR_FILE_EXISTS)
            Fail(sPath, win::Win32Error(nError));
        Recycle(sPath);
        return;
    }
    try {
        Recycle(sRestoreTo);
    } catch (const FileActionError& e) {
        // Gone for good: nothing to put back, and the file is best named by its own name.
        if (e.code() == ActionErrc::NotRecycled) throw;
        // Back where the caller left it, so that its own clean-up finds it; where that fails it
        // stays under its own name, and the error names it there.
        if (!sys::calls().MoveFileExW(sBack.c_str(), sFrom.c_str(), MOVEFILE_WRITE_THROUGH))
            Fail(sRestoreTo, e.code());
        Fail(sPath, e.code());
    }
}

}  // namespace pairsift
