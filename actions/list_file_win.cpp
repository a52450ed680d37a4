// SPDX-License-Identifier: GPL-3.0-or-later
// The list-file writer on Windows: written like a copy, into a hidden file beside the list that
// replaces it only when complete and on disk.
#include <windows.h>

#include <optional>

#include "actions/list_file.h"
#include "actions/dead_temporaries.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

bool IsBlankName(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of("\\/");
    const std::string_view sName =
        nSlash == std::string::npos ? strFile : std::string_view(strFile).substr(nSlash + 1);
    return sName.find_first_not_of(" \t") == std::string_view::npos;
}

// A device (NUL, CON, a pipe) is written to, never replaced: the name is not ours to replace.
bool WriteInPlace(const std::wstring& sPath, std::string_view strData, std::error_code& ec) {
    win::UniqueHandle device(sys::calls().CreateFileW(sPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) {
        ec = win::LastError();
        return false;
    }
    if ((ec = win::WriteAll(device.get(), strData.data(), strData.size()))) return false;
    if (!device.closeChecked()) {
        ec = win::LastError();
        return false;
    }
    return true;
}

}  // namespace

bool SaveStringToFile(const std::string& strFile, std::string_view strData, std::error_code& ec) {
    ec.clear();
    if (IsBlankName(strFile)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    std::wstring sPath;
    try {
        sPath = win::LongPath(strFile);
    } catch (const std::system_error& e) {
        ec = e.code();
        return false;
    }
    if (sPath.rfind(L"\\\\.\\", 0) == 0) return WriteInPlace(sPath, strData, ec);

    // A list that is replaced keeps its hidden and archive bits, as rewriting it in place would.
    DWORD nAttributes = FILE_ATTRIBUTE_NORMAL;
    const DWORD nOld = GetFileAttributesW(sPath.c_str());
    if (nOld != INVALID_FILE_ATTRIBUTES) {
        if (nOld & FILE_ATTRIBUTE_DIRECTORY) {
            ec = std::make_error_code(std::errc::is_a_directory);
            return false;
        }
        // A read-only list stays refused, as it would be rewritten in place, though the
        // directory would let a rename replace it.
        if (nOld & FILE_ATTRIBUTE_READONLY) {
            ec = std::make_error_code(std::errc::permission_denied);
            return false;
        }
        const DWORD nKept = nOld & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        if (nKept != 0) nAttributes = nKept;
    }

    const std::string sDir = win::DirectoryOf(strFile);
    RemoveDeadTemporaries(sDir);  // what an earlier write that was killed may have left
    std::optional<win::PendingFile> temp;
    try {
        temp.emplace(sDir);
    } catch (const std::system_error& e) {
        ec = e.code();
        return false;
    }
    if ((ec = win::WriteAll(temp->handle(), strData.data(), strData.size()))) return false;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = nAttributes;
    if (!sys::calls().SetFileInformationByHandle(temp->handle(), FileBasicInfo, &basic,
                                                 sizeof basic)) {
        ec = win::LastError();
        return false;
    }
    if ((ec = win::FlushFile(temp->handle()))) return false;
    if ((ec = temp->close())) return false;
    if ((ec = win::RenameOver(temp->path(), sPath))) return false;
    temp->commit();
    return true;
}

bool SaveStringToFile(const std::string& strFile, std::string_view strData) {
    std::error_code ec;
    return SaveStringToFile(strFile, strData, ec);
}

}  // namespace pairsift
