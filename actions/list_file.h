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

// Creates or truncates the file strFile, writes strData and closes it. Returns true when all of
// that succeeded; false on any failure, with ec set to the reason. A name whose last part is empty
// or made only of blanks (spaces, tabs) is refused with std::errc::invalid_argument and nothing is
// created: such a name cannot be a file on every platform, and here it would be an invisible one.
bool SaveStringToFile(const std::string& strFile, std::string_view strData, std::error_code& ec);

// The same, for a caller that needs only the answer.
bool SaveStringToFile(const std::string& strFile, std::string_view strData);

}  // namespace pairsift
