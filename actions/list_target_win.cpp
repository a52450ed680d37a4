// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "actions/list_target.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift::list_target {
namespace {

// Classifies a list's name by its long path and attributes, and writes to a device through a
// handle. LookAt and WriteInPlace both turn the name into a long path here first, where a
// std::system_error becomes an error code, so neither lets it escape. The device test comes before
// attributes are asked for, since it needs only the path's prefix.
bool LongPathOf(const std::string& strFile, std::wstring& sPath, std::error_code& ec) {
    try {
        sPath = win::LongPath(strFile);
        return true;
    } catch (const std::system_error& e) {
        ec = e.code();
        return false;
    }
}

}  // namespace

bool LookAt(const std::string& strFile, Look& look, std::error_code& ec) {
    ec.clear();
    look = {};
    std::wstring sPath;
    if (!LongPathOf(strFile, sPath, ec)) return false;
    // NUL, CON, a pipe.
    if (sPath.rfind(L"\\\\.\\", 0) == 0) {
        look.kind = Look::Kind::Device;
        return true;
    }
    const DWORD nOld = GetFileAttributesW(sPath.c_str());
    if (nOld == INVALID_FILE_ATTRIBUTES) return true;
    if (nOld & FILE_ATTRIBUTE_DIRECTORY) {
        look.kind = Look::Kind::Directory;
        return true;
    }
    look.kind = Look::Kind::File;
    look.readOnly = (nOld & FILE_ATTRIBUTE_READONLY) != 0;
    // A list that is replaced keeps its hidden and archive bits, as rewriting it in place would.
    const DWORD nKept = nOld & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    // With neither bit set, keep stays nullopt, not 0. Attributes 0x26 (hidden, system, archive)
    // give 0x22.
    if (nKept != 0) look.keep = nKept;
    return true;
}

std::string DirectoryOf(const std::string& strFile) {
    return win::DirectoryOf(strFile);
}

std::string_view Separators() {
    // Windows accepts both characters between directories, so a name may end its directory part
    // with either.
    return "\\/";
}

bool WriteInPlace(const std::string& strFile, std::string_view strData, std::error_code& ec) {
    std::wstring sPath;
    if (!LongPathOf(strFile, sPath, ec)) return false;
    // OPEN_EXISTING never creates a file, so a device that is gone is an error.
    win::UniqueHandle device(sys::calls().CreateFileW(sPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) {
        ec = win::LastError();
        return false;
    }
    // The assignment is the test: an error_code is true when it holds an error.
    if ((ec = win::WriteAll(device.get(), strData.data(), strData.size()))) return false;
    if (!device.closeChecked()) {
        ec = win::LastError();
        return false;
    }
    return true;
}

}  // namespace pairsift::list_target
