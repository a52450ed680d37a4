// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/file_version.h"

namespace pairsift {

// Turns one by-name Examine into an optional: a failed lookup and a non-regular file both give
// nullopt, so callers cannot tell them apart.
std::optional<FileVersion> VersionOf(const std::string& sPath, bool bFollowLinks) {
    Examined e;
    if (Examine(sPath, bFollowLinks ? FollowLinks::Yes : FollowLinks::No, LookBy::Name, e) ||
        e.kind != FileKind::Regular)
        return std::nullopt;
    return e.version;
}

}  // namespace pairsift
