// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <vector>

#include "actions/action_error.h"
#include "actions/safe_copy.h"
#include "actions/unique_fd.h"

namespace pairsift {
namespace {

constexpr std::size_t kBlock = 4 << 20;  // between two progress reports

std::error_code LastError() {
    return {errno, std::system_category()};
}

// The copy's failure: it names both ends; the reason says which failed.
struct Failure {
    const std::string& source;
    const std::string& target;
    [[noreturn]] void operator()(std::error_code ec) const {
        throw FileActionError(FileOperation::Copy, source, ec, target);
    }
    [[noreturn]] void cancelled() const {
        throw ActionCancelled(FileOperation::Copy, source, target);
    }
};

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
  public:
    TemporaryFile(std::string sPath, UniqueFd fd) : path_(std::move(sPath)), fd_(std::move(fd)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        fd_ = UniqueFd();
        if (!renamed_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    UniqueFd& fd() { return fd_; }
    void renamed() { renamed_ = true; }

  private:
    std::string path_;
    UniqueFd fd_;
    bool renamed_ = false;
};

std::string TargetDirectory(const std::string& sTarget) {
    std::string sDir = std::filesystem::path(sTarget).parent_path().native();
    return sDir.empty() ? std::string(".") : sDir;
}

// A new file in sDir that no one else has: a hidden name, so a scan of that directory never lists
// it.
TemporaryFile CreateTemporary(const std::string& sDir, mode_t nMode, const Failure& fail) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int nTry = 0; nTry < 100; ++nTry) {
        char sName[40];
        std::snprintf(sName, sizeof sName, "/.pairsift-%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        std::string sPath = sDir + sName;
        int fd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
        if (fd >= 0) return TemporaryFile(std::move(sPath), UniqueFd(fd));
        if (errno != EEXIST) fail(LastError());
    }
    fail(std::make_error_code(std::errc::file_exists));
}

// Appends everything from the source's position to its end; returns the bytes written.
// copy_file_range lets the file system share or copy blocks itself; where it cannot (another file
// system, an old kernel) a plain read/write loop takes over from the same position.
std::int64_t CopyBytes(int src, int dst, std::int64_t nTotal, const CopyBytesCallback& onBytes,
                       const Failure& fail) {
    std::int64_t nDone = 0;
    auto report = [&] {
        if (onBytes && onBytes(nDone, nTotal) == ProgressAnswer::Cancel) fail.cancelled();
    };
    bool bKernelCopy = true;
    while (bKernelCopy) {
        ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, kBlock, 0);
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
    std::vector<char> buffer(1 << 20);
    std::int64_t nSinceReport = 0;
    for (;;) {
        ssize_t nRead = ::read(src, buffer.data(), buffer.size());
        if (nRead < 0) {
            if (errno == EINTR) continue;
            fail(LastError());
        }
        if (nRead == 0) break;
        for (ssize_t nOff = 0; nOff < nRead;) {
            ssize_t nWritten = ::write(dst, buffer.data() + nOff, nRead - nOff);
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

}  // namespace

std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const CopyBytesCallback& onBytes) {
    const Failure fail{sSource, sTarget};

    // Non-blocking, so a name that has become a FIFO cannot hang the program; no effect on a file.
    UniqueFd src(::open(sSource.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!src) fail(LastError());
    struct stat source {};
    if (::fstat(src.get(), &source) != 0) fail(LastError());
    if (!S_ISREG(source.st_mode)) fail(make_error_code(ActionErrc::NotRegular));

    // The file system resolves every spelling, link and case of the name: comparing the files that
    // the names lead to is the one check that catches them all.
    struct stat target {};
    if (::stat(sTarget.c_str(), &target) == 0 && target.st_dev == source.st_dev &&
        target.st_ino == source.st_ino) {
        fail(make_error_code(ActionErrc::SameFile));
    }
    // Fail before copying anything when the name is taken by a directory (not a link to one: the
    // rename replaces a link itself, never what it points to).
    if (::lstat(sTarget.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        fail(std::make_error_code(std::errc::is_a_directory));
    }

    const std::string sDir = TargetDirectory(sTarget);
    const mode_t nMode = source.st_mode & 0777;
    TemporaryFile temp = CreateTemporary(sDir, nMode, fail);
    const int dst = temp.fd().get();

    const std::int64_t nCopied = CopyBytes(src.get(), dst, source.st_size, onBytes, fail);

    struct stat after {};
    if (::fstat(src.get(), &after) != 0) fail(LastError());
    if (nCopied != source.st_size || after.st_size != source.st_size) {
        fail(make_error_code(ActionErrc::SourceChanged));
    }
    if (::fchmod(dst, nMode) != 0) fail(LastError());  // the umask may have taken bits away
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(dst, times) != 0) fail(LastError());
    if (::fsync(dst) != 0) fail(LastError());
    struct stat written {};
    if (::fstat(dst, &written) != 0) fail(LastError());
    if (written.st_size != nCopied) fail(std::make_error_code(std::errc::io_error));
    if (temp.fd().closeChecked() != 0) fail(LastError());

    if (::rename(temp.path().c_str(), sTarget.c_str()) != 0) fail(LastError());
    temp.renamed();

    // The new name is only safe from a crash once its directory is flushed too.
    UniqueFd dir(::open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) fail(LastError());
    if (::fsync(dir.get()) != 0 && errno != EINVAL) fail(LastError());
    return nCopied;
}

}  // namespace pairsift
