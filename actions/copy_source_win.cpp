// SPDX-License-Identifier: GPL-3.0-or-later
// The look at a copy's target and at the copy (copy_source.h) on Windows.
#include <windows.h>

#include "actions/action_error.h"
#include "actions/copy_source.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

std::error_code LongPathOf(const std::string& sPath, std::wstring& wPath) {
    try {
        wPath = win::LongPath(sPath);
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

}  // namespace

// Neither a directory nor a link to one can be replaced by a file.
std::error_code CheckTarget(const std::string& sTarget, const FileVersion& source) {
    std::wstring wTarget;
    if (std::error_code ec = LongPathOf(sTarget, wTarget)) return ec;
    win::FileInfo target;
    if (win::InfoOfPath(wTarget, target)) return {};
    if (IsSameFile(win::VersionFrom(target), source)) return make_error_code(ActionErrc::SameFile);
    if (target.isDirectory()) return std::make_error_code(std::errc::is_a_directory);
    return {};
}

std::string TargetDirectory(const std::string& sTarget) {
    return win::DirectoryOf(sTarget);
}

std::error_code VersionOfCopy(const PendingFile& copy, FileVersion& version) {
    win::FileInfo info;
    if (std::error_code ec = win::InfoOf(copy.handle(), info)) return ec;
    version = win::VersionFrom(info);
    return {};
}

// The file was closed to be renamed: it is looked at by its new name.
std::error_code VersionOfPlaced(const PendingFile&, const std::string& sTarget,
                                FileVersion& version) {
    std::wstring wTarget;
    if (std::error_code ec = LongPathOf(sTarget, wTarget)) return ec;
    win::FileInfo placed;
    if (std::error_code ec = win::InfoOfPath(wTarget, placed, false)) return ec;
    version = win::VersionFrom(placed);
    return {};
}

}  // namespace pairsift
