// SPDX-License-Identifier: GPL-3.0-or-later
// What the shell's answers to one recycling delete mean, against a shell that answers as each row
// says. The real shell's bin is tested in test_trash_win.cpp, where the system can recycle; this
// table holds what must hold on every shell: a delete the shell means to do for good is refused and
// the file stays, every failure names the file, and a file the shell took without putting it in
// the bin is never reported as recycled.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <optional>

#include "actions/action_error.h"
#include "actions/recycle_win.h"
#include "tests/win/win_fixture.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// How the stand-in shell answers the one delete it is given.
struct ShellAnswers {
    const char* name;
    bool callsSink = true;  // false: it performs without a word about the file
    DWORD preFlags = TSF_DELETE_RECYCLE_IF_POSSIBLE;  // told to PreDeleteItem
    HRESULT deleteResult = S_OK;  // of the delete itself, told to PostDeleteItem
    bool intoBin = true;          // whether the file goes to the bin (else it is deleted outright)
    HRESULT performResult = S_OK;
    BOOL aborted = FALSE;
    std::optional<std::error_code> error;  // what RecycleThrough is to throw
    bool fileStays = false;
};

std::error_code Hr(HRESULT hr) {
    return win::HresultError(hr);
}

// An IFileOperation that carries out one delete as its row says, on real files: "recycled" moves
// the file into a directory that stands for the bin.
class StandInShell : public IFileOperation {
  public:
    StandInShell(const ShellAnswers& answers, std::string sBin) : answers_(answers), bin_(sBin) {}

    DWORD flags = 0;
    bool sinkGiven = false;

    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperation)) {
            *ppv = static_cast<IFileOperation*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD nFlags) override {
        flags = nFlags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* psiItem,
                                         IFileOperationProgressSink* pSink) override {
        item_ = psiItem;
        sink_ = pSink;
        sinkGiven = pSink != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override {
        if (!answers_.callsSink || !item_) {
            aborted_ = answers_.aborted;
            return answers_.performResult;
        }
        if (FAILED(sink_->PreDeleteItem(answers_.preFlags, item_))) {
            aborted_ = TRUE;  // a sink's error cancels the delete, as the shell's does
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        }
        IShellItem* pInBin = nullptr;
        if (SUCCEEDED(answers_.deleteResult)) {
            const std::wstring sPath = PathOf(item_);
            if (answers_.intoBin) {
                const std::wstring sTo =
                    win::Widen(bin_) + L"\\" + sPath.substr(sPath.rfind(L'\\') + 1);
                if (!MoveFileW(sPath.c_str(), sTo.c_str())) return E_FAIL;
                SHCreateItemFromParsingName(sTo.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(&pInBin));
            } else if (!DeleteFileW(sPath.c_str())) {
                return E_FAIL;
            }
        }
        sink_->PostDeleteItem(answers_.preFlags, item_, answers_.deleteResult, pInBin);
        if (pInBin) pInBin->Release();
        aborted_ = answers_.aborted;
        return answers_.performResult;
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL* pbAborted) override {
        *pbAborted = aborted_;
        return S_OK;
    }

    // Not part of a delete.
    HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR,
                                         IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR,
                                       IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR,
                                       IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR,
                                      IFileOperationProgressSink*) override {
        return E_NOTIMPL;
    }

  private:
    static std::wstring PathOf(IShellItem* pItem) {
        wchar_t* pName = nullptr;
        if (FAILED(pItem->GetDisplayName(SIGDN_FILESYSPATH, &pName))) return {};
        std::wstring s(pName);
        CoTaskMemFree(pName);
        return s;
    }

    ShellAnswers answers_;
    std::string bin_;
    IShellItem* item_ = nullptr;
    IFileOperationProgressSink* sink_ = nullptr;
    BOOL aborted_ = FALSE;
};

class RecycleWin : public TempDirTest, public ::testing::WithParamInterface<ShellAnswers> {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void TearDown() override {
        if (SUCCEEDED(com_)) CoUninitialize();
        TempDirTest::TearDown();
    }
    HRESULT com_ = E_FAIL;
};

TEST_P(RecycleWin, TheShellsAnswerDecidesWhatIsReportedAndTheFileIsWhereItSays) {
    const ShellAnswers& answers = GetParam();
    const std::string sDir = Dir("orig");
    const std::string sBin = Dir("bin");
    const std::string sPath = sDir + "\\a [1].txt";
    WriteFile(sPath, "content");
    // The shell parses plain names only, as the program gives them.
    IShellItem* pItem = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHCreateItemFromParsingName(
        win::Widen(sPath).c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&pItem))));
    StandInShell shell(answers, sBin);
    std::optional<FileActionError> caught;
    try {
        win::RecycleThrough(shell, *pItem, sPath);
    } catch (const FileActionError& e) {
        caught = e;
    }
    pItem->Release();

    // Asked to recycle without a dialog, with the sink that can refuse a delete for good.
    EXPECT_TRUE(shell.flags & FOFX_RECYCLEONDELETE);
    EXPECT_TRUE(shell.flags & FOF_ALLOWUNDO);
    EXPECT_TRUE(shell.flags & FOF_NO_UI);
    EXPECT_TRUE(shell.sinkGiven);
    if (answers.error) {
        ASSERT_TRUE(caught) << "no error";
        EXPECT_EQ(caught->code(), *answers.error) << caught->what();
        EXPECT_EQ(caught->operation(), pairsift::FileOperation::Trash);
        EXPECT_EQ(caught->path(), sPath);
        EXPECT_NE(std::string(caught->what()).find("a [1].txt"), std::string::npos);
    } else {
        EXPECT_FALSE(caught) << caught->what();
    }
    EXPECT_EQ(Exists(sPath), answers.fileStays);
    if (answers.fileStays) {
        EXPECT_EQ(ReadFile(sPath), "content");
    }
}

const ShellAnswers kAnswers[] = {
    {.name = "Recycled", .error = std::nullopt, .fileStays = false},
    {.name = "MeantForGood",
     .preFlags = 0,
     .error = std::make_error_code(std::errc::file_too_large),
     .fileStays = true},
    {.name = "DeleteDenied",
     .deleteResult = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
     .error = win::Win32Error(ERROR_ACCESS_DENIED),
     .fileStays = true},
    {.name = "DeletedOutright",
     .intoBin = false,
     .error = make_error_code(ActionErrc::NotRecycled),
     .fileStays = false},
    {.name = "PerformFailedSilently",
     .callsSink = false,
     .performResult = E_FAIL,
     .error = Hr(E_FAIL),
     .fileStays = true},
    {.name = "Aborted",
     .callsSink = false,
     .aborted = TRUE,
     .error = std::make_error_code(std::errc::operation_canceled),
     .fileStays = true},
    {.name = "SaidNothing",
     .callsSink = false,
     .error = std::make_error_code(std::errc::io_error),
     .fileStays = true},
};

INSTANTIATE_TEST_SUITE_P(Answers, RecycleWin, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<ShellAnswers>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
