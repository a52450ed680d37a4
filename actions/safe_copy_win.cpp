// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows: the (empty) anchor of a session, as every copy is flushed on its own, and the rename
// of a file.
#include <windows.h>

#include <memory>
#include <optional>

#include "actions/action_error.h"
#include "actions/copy_failure.h"
#include "actions/copy_source.h"
#include "actions/dead_temporaries.h"
#include "actions/pending_copy.h"
#include "actions/safe_copy.h"
#include "actions/win_file.h"
#include "core/sys_calls.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

std::wstring LongPathOr(const std::string& sPath, const CopyFailure& fail) {
    try {
        return win::LongPath(sPath);
    } catch (const std::system_error& e) {
        fail(e.code());
    }
}

}  // namespace

// Nothing to hold: every copy is flushed on its own, and names are written through.
VolumeAnchor::~VolumeAnchor() = default;

std::unique_ptr<VolumeAnchor> OpenVolumeAnchor(const std::string& sDir) {
    RemoveDeadTemporaries(sDir);
    return std::make_unique<VolumeAnchor>();
}

std::error_code FlushVolume(VolumeAnchor&) {
    return {};
}

void AnchorOn(VolumeAnchor&, const PendingFile&) {}

RenameResult RenameFile(const std::string& sSource, const std::string& sTarget,
                        const std::function<bool(const FileVersion&)>& mayReplace) {
    const CopyFailure fail{sSource, sTarget, FileOperation::Move};
    const std::wstring wSource = LongPathOr(sSource, fail);
    const std::wstring wTarget = LongPathOr(sTarget, fail);
    win::FileInfo source;
    if (std::error_code ec = win::InfoOfPath(wSource, source, false)) fail(ec);
    // A link moved elsewhere may no longer lead where it did; a copy takes its content instead.
    if (source.isLink()) return {RenameOutcome::NeedsCopy, {}};
    if (source.isDirectory()) fail(make_error_code(ActionErrc::NotRegular));
    // Before any rename: the system renames a file onto itself in another case, and calls it done.
    if (std::error_code ec = CheckTarget(sTarget, win::VersionFrom(source))) fail(ec);

    const DWORD nWriteThrough = MOVEFILE_WRITE_THROUGH;
    if (!sys::calls().MoveFileExW(wSource.c_str(), wTarget.c_str(), nWriteThrough)) {
        const DWORD nError = GetLastError();
        if (nError == ERROR_NOT_SAME_DEVICE) return {RenameOutcome::NeedsCopy, {}};
        if (nError != ERROR_ALREADY_EXISTS && nError != ERROR_FILE_EXISTS)
            fail(win::Win32Error(nError));
        // The name is taken: by a file the caller may want kept.
        if (const std::optional<FileVersion> inTheWay = VersionOf(sTarget)) {
            if (mayReplace && !mayReplace(*inTheWay)) return {RenameOutcome::TargetKept, *inTheWay};
        }
        if (!sys::calls().MoveFileExW(wSource.c_str(), wTarget.c_str(),
                                      nWriteThrough | MOVEFILE_REPLACE_EXISTING)) {
            if (GetLastError() == ERROR_NOT_SAME_DEVICE) return {RenameOutcome::NeedsCopy, {}};
            fail(win::LastError());
        }
    }
    win::FileInfo placed;
    if (std::error_code ec = win::InfoOfPath(wTarget, placed, false)) fail(ec);
    return {RenameOutcome::Renamed, win::VersionFrom(placed)};
}

}  // namespace pairsift
