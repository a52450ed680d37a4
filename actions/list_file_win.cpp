// The list-file writer on Windows.
#include <windows.h>

#include "actions/list_file.h"
#include "actions/win_file.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

bool IsBlankName(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of("\\/");
    const std::string_view sName =
        nSlash == std::string::npos ? strFile : std::string_view(strFile).substr(nSlash + 1);
    return sName.find_first_not_of(" \t") == std::string_view::npos;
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
    win::UniqueHandle file(CreateFileW(sPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        ec = win::LastError();
        // The system says only "access denied" for a name that a directory has.
        const DWORD nAttributes = GetFileAttributesW(sPath.c_str());
        if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    if ((ec = win::WriteAll(file.get(), strData.data(), strData.size()))) return false;
    if (!file.closeChecked()) {
        ec = win::LastError();
        return false;
    }
    return true;
}

bool SaveStringToFile(const std::string& strFile, std::string_view strData) {
    std::error_code ec;
    return SaveStringToFile(strFile, strData, ec);
}

}  // namespace pairsift
