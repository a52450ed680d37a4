// SPDX-License-Identifier: GPL-3.0-or-later
// The list-file writer, for every platform: written like a copy, into a pending file beside the
// list that replaces it only when complete and on disk.
#include "actions/list_file.h"

#include "actions/dead_temporaries.h"
#include "actions/list_target.h"
#include "actions/pending_file.h"

namespace pairsift {
namespace {

bool IsBlankName(const std::string& strFile) {
    const std::size_t nSlash = strFile.find_last_of(list_target::Separators());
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
    list_target::Look old;
    if (!list_target::LookAt(strFile, old, ec)) return false;
    switch (old.kind) {
        case list_target::Look::Kind::Directory:
            ec = std::make_error_code(std::errc::is_a_directory);
            return false;
        // The name is not ours to replace: a list "saved" to /dev/null must not take its place.
        case list_target::Look::Kind::Device:
            return list_target::WriteInPlace(strFile, strData, ec);
        case list_target::Look::Kind::File:
        case list_target::Look::Kind::Free:
            break;
    }
    // A file we may not write stays refused, as rewriting it in place would be, even though the
    // directory would let us replace it.
    if (old.readOnly) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    const std::string sDir = list_target::DirectoryOf(strFile);
    RemoveDeadTemporaries(sDir);  // what an earlier write that was killed may have left
    // A new list has what a plain create gives (0666 less the umask on POSIX); a replaced one
    // keeps the old one's bits.
    PendingFile file = PendingFile::Create(sDir, old.keep.value_or(0666), ec);
    return file.valid() && file.write(strData, ec) && file.keep(old.keep, ec) && file.flush(ec) &&
           file.place(strFile, /*bFlushBeforeReplace=*/false, ec) && file.flushName(ec);
}

bool SaveStringToFile(const std::string& strFile, std::string_view strData) {
    std::error_code ec;
    return SaveStringToFile(strFile, strData, ec);
}

}  // namespace pairsift
