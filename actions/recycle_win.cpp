// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/recycle_win.h"

#include <optional>
#include <system_error>

#include "actions/action_error.h"
#include "core/win_text.h"

namespace pairsift::win {
namespace {

// What the shell said of the one file deleted.
class RecycleOnlySink : public IFileOperationProgressSink {
  public:
    bool refused = false;           // the shell meant to delete it for good
    std::optional<HRESULT> result;  // of the delete, when it was tried
    bool inBin = false;             // the shell named the file's new item in the bin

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

    // An error here cancels the delete: the file stays.
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD nFlags, IShellItem*) override {
        // The shell sets this flag when it means to recycle; without it the delete would be
        // permanent. refused records that reason, which the cancel code alone would not tell
        // RecycleThrough.
        if ((nFlags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
        refused = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT hrDelete,
                                             IShellItem* psiNewlyCreated) override {
        // Setting result, even to a success code, is what tells RecycleThrough that the shell
        // reported on the file at all.
        result = hrDelete;
        inBin = psiNewlyCreated != nullptr;
        return S_OK;
    }

    // The remaining callbacks have nothing to decide and answer S_OK so that the operation goes
    // on.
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

[[noreturn]] void Fail(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Trash, sPath, ec);
}

}  // namespace

// A wrapped Win32 error is unwrapped: 0x80070005 has facility 7 (FACILITY_WIN32) and code 5, so it
// becomes Win32Error(5), access denied. Any other value, such as E_NOTIMPL (0x80004001), is kept
// whole. Callers pass only failed values.
std::error_code HresultError(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return Win32Error(HRESULT_CODE(hr));
    return {static_cast<int>(hr), std::system_category()};
}

// Finds out by really setting the flags, so on success op keeps them.
bool TakesRecycleFlags(IFileOperation& op) {
    return SUCCEEDED(op.SetOperationFlags(kRecycleFlags));
}

// The checks run from the most specific answer to the least: what the sink heard about this file
// comes before what the operation says as a whole. The first that applies throws, and returning
// means none did.
void RecycleThrough(IFileOperation& op, IShellItem& item, const std::string& sPath) {
    HRESULT hr = op.SetOperationFlags(kRecycleFlags);
    if (FAILED(hr)) Fail(sPath, HresultError(hr));
    RecycleOnlySink sink;
    // Only queues the delete; the sink is called during PerformOperations, so it has to outlive
    // that call.
    hr = op.DeleteItem(&item, &sink);
    if (SUCCEEDED(hr)) hr = op.PerformOperations();
    // Comes first because the sink's own cancel can also show up as a failed result or hr, which
    // would hide the real reason.
    if (sink.refused) Fail(sPath, std::make_error_code(std::errc::file_too_large));
    if (sink.result && FAILED(*sink.result)) Fail(sPath, HresultError(*sink.result));
    // The delete succeeded but gave no new item, so the file is gone without being in the bin.
    if (sink.result && !sink.inBin) Fail(sPath, make_error_code(ActionErrc::NotRecycled));
    if (FAILED(hr)) Fail(sPath, HresultError(hr));
    BOOL bAborted = FALSE;
    // PerformOperations can return success although the operation was aborted, so this has to be
    // asked separately. If the question itself fails, the check below still decides.
    if (SUCCEEDED(op.GetAnyOperationsAborted(&bAborted)) && bAborted)
        Fail(sPath, std::make_error_code(std::errc::operation_canceled));
    // No error and no abort, yet PostDeleteItem never ran: silence is not taken as success.
    if (!sink.result) Fail(sPath, std::make_error_code(std::errc::io_error));
}

}  // namespace pairsift::win
