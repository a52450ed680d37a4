// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has no trash here yet (the Recycle Bin comes later): every volume answers that it has
// none, so Delete keeps and reports the files it was asked to move there instead of deleting them.
#include "actions/action_error.h"
#include "actions/trash.h"

namespace pairsift {

bool HasTrash(const std::string&) {
    return false;
}

void MoveToTrash(const std::string& sPath, const std::string&) {
    throw FileActionError(FileOperation::Trash, sPath,
                          std::make_error_code(std::errc::function_not_supported));
}

}  // namespace pairsift
