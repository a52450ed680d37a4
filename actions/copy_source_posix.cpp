// SPDX-License-Identifier: GPL-3.0-or-later
// The look at a copy's target and at the copy (copy_source.h) on POSIX.
#include <sys/stat.h>

#include <filesystem>

#include "actions/action_error.h"
#include "actions/copy_source.h"
#include "actions/version_posix.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {

using sys::LastError;

// A link to a directory is no obstacle: a rename replaces the link itself.
std::error_code CheckTarget(const std::string& sTarget, const FileVersion& source) {
    struct stat target {};
    const PathAt at(sTarget);
    if (::fstatat(at.dir(), at.name(), &target, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISLNK(target.st_mode) && ::fstatat(at.dir(), at.name(), &target, 0) != 0) return {};
    if (IsSameFile(VersionFrom(target), source)) return make_error_code(ActionErrc::SameFile);
    if (::fstatat(at.dir(), at.name(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(target.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    return {};
}

std::string TargetDirectory(const std::string& sTarget) {
    std::string sDir = std::filesystem::path(sTarget).parent_path().native();
    return sDir.empty() ? std::string(".") : sDir;
}

std::error_code VersionOfCopy(const PendingFile& copy, FileVersion& version) {
    struct stat st {};
    if (::fstat(copy.fd(), &st) != 0) return LastError();
    version = VersionFrom(st);
    return {};
}

// The descriptor stays open when the copy takes its name.
std::error_code VersionOfPlaced(const PendingFile& copy, const std::string&, FileVersion& version) {
    return VersionOfCopy(copy, version);
}

}  // namespace pairsift
