// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "actions/unique_fd.h"
#include "core/platform.h"

namespace pairsift {
namespace {

bool IsBlankName(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of(platform::kSeparator);
    const std::string_view sName =
        nSlash == std::string::npos ? strFile : std::string_view(strFile).substr(nSlash + 1);
    return sName.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::string ListText(const FileSet& oFiles) {
    std::size_t nLength = 0;
    for (const FileSet::Record& oFile : oFiles) {
        nLength += oFile->FilePath.size() + oFile->FileName.size() + 2;
    }
    std::string strData;
    strData.reserve(nLength);
    for (const FileSet::Record& oFile : oFiles) {
        strData += oFile->FilePath.str();
        strData += oFile->FileName;
        strData += "\r\n";
    }
    return strData;
}

bool SaveStringToFile(const std::string& strFile, std::string_view strData, std::error_code& ec) {
    ec.clear();
    if (IsBlankName(strFile)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    UniqueFd fd(::open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        ec.assign(errno, std::system_category());
        return false;
    }
    while (!strData.empty()) {
        const ssize_t n = ::write(fd.get(), strData.data(), strData.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ec.assign(errno, std::system_category());
            return false;
        }
        strData.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fd.closeChecked() != 0) {
        ec.assign(errno, std::system_category());
        return false;
    }
    return true;
}

bool SaveStringToFile(const std::string& strFile, std::string_view strData) {
    std::error_code ec;
    return SaveStringToFile(strFile, strData, ec);
}

}  // namespace pairsift
