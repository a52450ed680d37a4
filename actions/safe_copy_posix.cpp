// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "actions/action_error.h"
#include "actions/pending_copy.h"
#include "actions/safe_copy.h"
#include "actions/safe_copy_temp.h"
#include "actions/unique_fd.h"
#include "actions/version_posix.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

constexpr std::size_t kBlock = 4 << 20;   // between two progress reports
constexpr std::size_t kBuffer = 1 << 20;  // of the plain read/write loop

using sys::LastError;

// The copy's failure: it names both ends; the reason says which failed.
struct Failure {
    const std::string& source;
    const std::string& target;
    FileOperation operation = FileOperation::Copy;
    [[noreturn]] void operator()(std::error_code ec) const {
        throw FileActionError(operation, source, ec, target);
    }
    [[noreturn]] void cancelled() const {
        throw ActionCancelled(FileOperation::Copy, source, target);
    }
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string TargetDirectory(const std::string& sTarget) {
    std::string sDir = std::filesystem::path(sTarget).parent_path().native();
    return sDir.empty() ? std::string(".") : sDir;
}

// Refuses a target that is the source itself or a directory. The file system resolves every
// spelling, link and case of the name: comparing the files that the names lead to is the one check
// that catches them all. A link to a directory is no obstacle: a rename replaces the link itself.
void CheckTarget(const std::string& sTarget, const struct stat& source, const Failure& fail) {
    struct stat target {};
    if (::lstat(sTarget.c_str(), &target) != 0) return;
    if (S_ISLNK(target.st_mode) && ::stat(sTarget.c_str(), &target) != 0) return;
    if (SameFile(target, source)) fail(make_error_code(ActionErrc::SameFile));
    if (::lstat(sTarget.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        fail(std::make_error_code(std::errc::is_a_directory));
    }
}

// Appends everything from the source's position to its end; returns the bytes written.
// copy_file_range lets the file system share or copy blocks itself; where it cannot (another file
// system, an old kernel) a plain read/write loop takes over from the same position.
std::int64_t CopyBytes(int src, int dst, std::int64_t nTotal, const BytesCallback& onBytes,
                       const Failure& fail) {
    std::int64_t nDone = 0;
    auto report = [&] {
        if (onBytes && onBytes(nDone, nTotal) == ProgressAnswer::Cancel) fail.cancelled();
    };
    bool bKernelCopy = true;
    while (bKernelCopy) {
        ssize_t n = sys::calls().copy_file_range(src, nullptr, dst, nullptr, kBlock, 0);
        if (n > 0) {
            nDone += n;
            report();
        } else if (n == 0) {
            // Some file systems report 0 early; the plain loop below confirms the end.
            bKernelCopy = false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                   errno == EPERM || errno == ETXTBSY) {
            bKernelCopy = false;
        } else {
            fail(LastError());
        }
    }
    // Allocated once per thread: most copies only read here to confirm the end.
    thread_local const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    std::int64_t nSinceReport = 0;
    for (;;) {
        ssize_t nRead = sys::calls().read(src, buffer.get(), kBuffer);
        if (nRead < 0) {
            if (errno == EINTR) continue;
            fail(LastError());
        }
        if (nRead == 0) break;
        for (ssize_t nOff = 0; nOff < nRead;) {
            ssize_t nWritten = sys::calls().write(dst, buffer.get() + nOff, nRead - nOff);
            if (nWritten < 0) {
                if (errno == EINTR) continue;
                fail(LastError());
            }
            nOff += nWritten;
        }
        nDone += nRead;
        nSinceReport += nRead;
        if (nSinceReport >= static_cast<std::int64_t>(kBlock)) {
            nSinceReport = 0;
            report();
        }
    }
    if (nSinceReport > 0) report();
    return nDone;
}

// A copy written complete into its pending file, which has no target name yet.
struct Written {
    PendingFile temp;
    std::int64_t bytes = 0;
    FileVersion source;
    FileVersion copy;
};

// The steps every copy shares: the source opened and checked, the target checked, the bytes
// copied into a new pending file of the target's directory, the source found unchanged, its
// permission bits and times given to the copy.
Written WriteCopy(const std::string& sSource, const std::string& sTarget, PendingFile::Kind eKind,
                  const BytesCallback& onBytes, const Failure& fail) {
    IgnoreFileSizeSignal();
    // Non-blocking, so a name that has become a FIFO cannot hang the program; no effect on a file.
    UniqueFd src(::open(sSource.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!src) fail(LastError());
    struct stat source {};
    if (::fstat(src.get(), &source) != 0) fail(LastError());
    if (!S_ISREG(source.st_mode)) fail(make_error_code(ActionErrc::NotRegular));
    CheckTarget(sTarget, source, fail);

    const mode_t nMode = source.st_mode & 0777;
    std::error_code ec;
    Written written;
    written.temp = PendingFile::Create(TargetDirectory(sTarget), nMode, ec, eKind);
    if (!written.temp.valid()) fail(ec);
    const int dst = written.temp.fd();

    const std::int64_t nCopied = CopyBytes(src.get(), dst, source.st_size, onBytes, fail);

    // A rewrite in place keeps the length but moves the times: the copy may hold a mix of both.
    struct stat after {};
    if (::fstat(src.get(), &after) != 0) fail(LastError());
    if (nCopied != source.st_size || VersionFrom(after) != VersionFrom(source)) {
        fail(make_error_code(ActionErrc::SourceChanged));
    }
    if (::fchmod(dst, nMode) != 0) fail(LastError());  // the umask may have taken bits away
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(dst, times) != 0) fail(LastError());
    struct stat copy {};
    if (::fstat(dst, &copy) != 0) fail(LastError());
    if (copy.st_size != nCopied) fail(std::make_error_code(std::errc::io_error));
    written.bytes = nCopied;
    written.source = VersionFrom(source);
    written.copy = VersionFrom(copy);
    return written;
}

}  // namespace

CopyResult CopyFileTo(const std::string& sSource, const std::string& sTarget,
                      const BytesCallback& onBytes) {
    const Failure fail{sSource, sTarget};
    Written written = WriteCopy(sSource, sTarget, PendingFile::Kind::Unnamed, onBytes, fail);
    const int dst = written.temp.fd();
    if (sys::calls().fsync(dst) != 0) fail(LastError());
    std::error_code ec;
    if (!written.temp.place(sTarget, /*bFlushBeforeReplace=*/false, ec)) fail(ec);
    // The copy's version as placed: taking the name changed its change time.
    struct stat placed {};
    if (::fstat(dst, &placed) != 0) fail(LastError());
    if (!FlushDirectoryOf(TargetDirectory(sTarget), dst, ec)) fail(ec);
    return {written.bytes, written.source, VersionFrom(placed)};
}

std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const BytesCallback& onBytes) {
    return CopyFileTo(sSource, sTarget, onBytes).bytes;
}

VolumeAnchor::~VolumeAnchor() {
    UniqueFd owned(fd);
}

std::unique_ptr<VolumeAnchor> OpenVolumeAnchor(const std::string& sDir) {
    RemoveDeadTemporaries(sDir);
    auto anchor = std::make_unique<VolumeAnchor>();
    // A directory we may only write to (a drop box) cannot be opened; a copy's file lends its
    // descriptor instead.
    anchor->fd = ::open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return anchor;
}

std::error_code FlushVolume(VolumeAnchor& anchor) {
    if (anchor.fd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    if (sys::calls().syncfs(anchor.fd) != 0) return LastError();
    return {};
}

PendingCopy PendingCopy::Write(const std::string& sSource, const std::string& sTarget,
                               const BytesCallback& onBytes, VolumeAnchor& anchor) {
    const Failure fail{sSource, sTarget};
    Written written = WriteCopy(sSource, sTarget, PendingFile::Kind::Named, onBytes, fail);
    // Any descriptor on the target's file system will do for syncfs.
    if (anchor.fd < 0) anchor.fd = ::fcntl(written.temp.fd(), F_DUPFD_CLOEXEC, 0);
    std::error_code ec;
    if (!written.temp.closeDescriptor(ec)) fail(ec);
    return PendingCopy(std::move(written.temp), sSource, sTarget,
                       {written.bytes, written.source, written.copy});
}

RenameResult RenameFile(const std::string& sSource, const std::string& sTarget,
                        const std::function<bool(const FileVersion&)>& mayReplace) {
    const Failure fail{sSource, sTarget, FileOperation::Move};
    struct stat source {};
    if (::lstat(sSource.c_str(), &source) != 0) fail(LastError());
    // A link moved elsewhere may no longer lead where it did; a copy takes its content instead.
    if (S_ISLNK(source.st_mode)) return {RenameOutcome::NeedsCopy, {}};
    if (!S_ISREG(source.st_mode)) fail(make_error_code(ActionErrc::NotRegular));

    if (sys::calls().renameat2(AT_FDCWD, sSource.c_str(), AT_FDCWD, sTarget.c_str(),
                               RENAME_NOREPLACE) != 0) {
        if (errno == EXDEV) return {RenameOutcome::NeedsCopy, {}};
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) fail(LastError());
        // The name is taken (or the file system cannot say): the target must be neither the source
        // itself nor a file the caller wants kept. rename() of a file onto itself would do nothing
        // and report success.
        CheckTarget(sTarget, source, fail);
        if (const std::optional<FileVersion> inTheWay = VersionOf(sTarget)) {
            if (mayReplace && !mayReplace(*inTheWay)) return {RenameOutcome::TargetKept, *inTheWay};
        }
        if (sys::calls().rename(sSource.c_str(), sTarget.c_str()) != 0) {
            if (errno == EXDEV) return {RenameOutcome::NeedsCopy, {}};
            fail(LastError());
        }
    }
    struct stat placed {};
    if (::lstat(sTarget.c_str(), &placed) != 0) fail(LastError());
    return {RenameOutcome::Renamed, VersionFrom(placed)};
}

}  // namespace pairsift
