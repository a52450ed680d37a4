// SPDX-License-Identifier: GPL-3.0-or-later
// On POSIX: the anchor a session flushes its file system through, and the rename of a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "actions/action_error.h"
#include "actions/copy_failure.h"
#include "actions/copy_source.h"
#include "actions/pending_copy.h"
#include "actions/safe_copy.h"
#include "actions/unique_fd.h"
#include "actions/version_posix.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {

using sys::LastError;

VolumeAnchor::~VolumeAnchor() {
    UniqueFd owned(fd);
}

std::unique_ptr<VolumeAnchor> OpenVolumeAnchor(const std::string& sDir) {
    RemoveDeadTemporaries(sDir);
    auto anchor = std::make_unique<VolumeAnchor>();
    // A directory we may only write to (a drop box) cannot be opened; a copy's file lends its
    // descriptor instead.
    anchor->fd = OpenFolder(sDir, O_RDONLY);
    return anchor;
}

std::error_code FlushVolume(VolumeAnchor& anchor) {
    if (anchor.fd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    if (sys::calls().syncfs(anchor.fd) != 0) return LastError();
    return {};
}

void AnchorOn(VolumeAnchor& anchor, const PendingFile& copy) {
    // Any descriptor on the target's file system will do for syncfs.
    if (anchor.fd < 0) anchor.fd = ::fcntl(copy.fd(), F_DUPFD_CLOEXEC, 0);
}

RenameResult RenameFile(const std::string& sSource, const std::string& sTarget,
                        const std::function<bool(const FileVersion&)>& mayReplace) {
    const CopyFailure fail{sSource, sTarget, FileOperation::Move};
    const PathAt from(sSource);
    const PathAt to(sTarget);
    if (!from.ok()) fail(from.error());
    if (!to.ok()) fail(to.error());
    struct stat source {};
    if (::fstatat(from.dir(), from.name(), &source, AT_SYMLINK_NOFOLLOW) != 0) fail(LastError());
    // A link moved elsewhere may no longer lead where it did; a copy takes its content instead.
    if (S_ISLNK(source.st_mode)) return {RenameOutcome::NeedsCopy, {}};
    if (!S_ISREG(source.st_mode)) fail(make_error_code(ActionErrc::NotRegular));

    if (sys::calls().renameat2(from.dir(), from.name(), to.dir(), to.name(), RENAME_NOREPLACE) !=
        0) {
        if (errno == EXDEV) return {RenameOutcome::NeedsCopy, {}};
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) fail(LastError());
        // The name is taken (or the file system cannot say): the target must be neither the source
        // itself nor a file the caller wants kept. rename() of a file onto itself would do nothing
        // and report success.
        if (std::error_code ec = CheckTarget(sTarget, VersionFrom(source))) fail(ec);
        if (const std::optional<FileVersion> inTheWay = VersionOf(sTarget)) {
            if (mayReplace && !mayReplace(*inTheWay)) return {RenameOutcome::TargetKept, *inTheWay};
        }
        if (sys::calls().renameat(from.dir(), from.name(), to.dir(), to.name()) != 0) {
            if (errno == EXDEV) return {RenameOutcome::NeedsCopy, {}};
            fail(LastError());
        }
    }
    struct stat placed {};
    if (::fstatat(to.dir(), to.name(), &placed, AT_SYMLINK_NOFOLLOW) != 0) fail(LastError());
    return {RenameOutcome::Renamed, VersionFrom(placed)};
}

}  // namespace pairsift
