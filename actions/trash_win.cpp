// SPDX-License-Identifier: GPL-3.0-or-later
// The Recycle Bin, through the shell's IFileOperation. The shell deletes for good whatever its bin
// cannot hold (a file too large for it, a bin turned off for the drive) when told to recycle, and
// asking it to warn would mean a dialog: so a progress sink refuses every delete the shell does
// not mean to recycle, and such a file stays where it is.
// windows.h first: the shell headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <optional>
#include <string>

#include "actions/action_error.h"
#include "actions/trash.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

// What the shell said of the one file deleted.
class RecycleOnlySink : public IFileOperationProgressSink {
  public:
    bool refused = false;           // the shell meant to delete it for good
    std::optional<HRESULT> result;  // of the delete, when it was tried

    // A stack object: the count only satisfies COM.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
            *ppv = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD nFlags, IShellItem*) override {
        if ((nFlags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
        refused = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT hrDelete,
                                             IShellItem*) override {
        result = hrDelete;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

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

std::error_code FromHresult(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return win::Win32Error(HRESULT_CODE(hr));
    return {static_cast<int>(hr), std::system_category()};
}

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

// Recycles the file at sPath, or throws; the file is then where it was.
void Recycle(const std::string& sPath) {
    ComScope com;
    ComPtr<IFileOperation> op;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                  reinterpret_cast<void**>(&op.p));
    if (FAILED(hr)) Fail(sPath, FromHresult(hr));
    // A parsed name is a name only: no wildcard, no list of names.
    ComPtr<IShellItem> item;
    hr = SHCreateItemFromParsingName(win::Widen(sPath).c_str(), nullptr, IID_IShellItem,
                                     reinterpret_cast<void**>(&item.p));
    if (FAILED(hr)) Fail(sPath, FromHresult(hr));
    hr = op.p->SetOperationFlags(FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE | FOF_NO_UI);
    if (FAILED(hr)) Fail(sPath, FromHresult(hr));
    RecycleOnlySink sink;
    hr = op.p->DeleteItem(item.p, &sink);
    if (SUCCEEDED(hr)) hr = op.p->PerformOperations();
    if (sink.refused) Fail(sPath, std::make_error_code(std::errc::file_too_large));
    if (sink.result && FAILED(*sink.result)) Fail(sPath, FromHresult(*sink.result));
    if (FAILED(hr)) Fail(sPath, FromHresult(hr));
    BOOL bAborted = FALSE;
    if (SUCCEEDED(op.p->GetAnyOperationsAborted(&bAborted)) && bAborted)
        Fail(sPath, std::make_error_code(std::errc::operation_canceled));
    if (!sink.result) Fail(sPath, std::make_error_code(std::errc::io_error));
}

}  // namespace

// A volume has a bin when it is a fixed local drive and the shell can tell what its bin holds.
// Removable and network drives have none (the shell deletes there for good), so the drive type is
// asked first; the query then rules out a drive whose bin the shell cannot reach.
bool HasTrash(const std::string& sDir) {
    const DWORD nAttributes = GetFileAttributesW(win::Widen(sDir).c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES || !(nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const std::wstring sRoot = VolumeRoot(sDir);
    if (sRoot.empty() || GetDriveTypeW(sRoot.c_str()) != DRIVE_FIXED) return false;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(SHQueryRecycleBinW(sRoot.c_str(), &info));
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
    const std::wstring sFrom = win::Widen(sPath);
    const std::wstring sBack = win::Widen(sRestoreTo);
    if (!MoveFileExW(sFrom.c_str(), sBack.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD nError = GetLastError();
        if (nError != ERROR_ALREADY_EXISTS && nError != ERROR_FILE_EXISTS)
            Fail(sPath, win::Win32Error(nError));
        Recycle(sPath);
        return;
    }
    try {
        Recycle(sRestoreTo);
    } catch (const FileActionError& e) {
        // Back where the caller left it, so that its own clean-up finds it.
        MoveFileExW(sBack.c_str(), sFrom.c_str(), MOVEFILE_WRITE_THROUGH);
        Fail(sPath, e.code());
    }
}

}  // namespace pairsift
