// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a copy or a rename fails: the error names both ends; the reason says which failed.
// Shared by the copy's steps (safe_copy.cpp) and each platform's RenameFile.

#include <string>
#include <system_error>

#include "actions/action_error.h"

namespace pairsift {

struct CopyFailure {
    const std::string& source;
    const std::string& target;
    FileOperation operation = FileOperation::Copy;
    [[noreturn]] void operator()(std::error_code ec) const {
        throw FileActionError(operation, source, ec, target);
    }
    [[noreturn]] void cancelled() const { throw ActionCancelled(operation, source, target); }
};

}  // namespace pairsift
