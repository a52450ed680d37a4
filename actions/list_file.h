// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "core/file_set.h"

namespace pairsift {

// The text of a list file: for each record of oFiles, in set order, its FullPath followed by
// "\r\n". The names are the native bytes as scanned, not re-encoded. An empty set gives "".
std::string ListText(const FileSet& oFiles);

// Creates or replaces the file strFile with the text strData. Returns true when all of that
// succeeded and the file is on disk; false on any failure, with ec set to the reason. The text is
// written into a new file beside it that takes the name only when complete: a failure (a full
// disk) leaves an older file of that name as it was. A replaced file keeps its permission bits, and
// one that the process may not write is refused (std::errc::permission_denied), as it would be if
// it were rewritten in place; a symbolic link of that name is replaced itself, not what it points
// to. A device or a pipe of that name is written to in place, never replaced; a pipe without a
// reader fails (ENXIO) instead of waiting for one. A name whose last part is
// empty or made only of blanks (spaces, tabs) is refused with std::errc::invalid_argument and
// nothing is created: such a name cannot be a file on every platform, and here it would be an
// invisible one.
[[nodiscard]] bool SaveStringToFile(const std::string& strFile, std::string_view strData,
                                    std::error_code& ec);

// The same, for a caller that needs only the answer.
[[nodiscard]] bool SaveStringToFile(const std::string& strFile, std::string_view strData);

}  // namespace pairsift
