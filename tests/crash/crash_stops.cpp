// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/crash/crash_stops.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "tests/crash/crash_fixture.h"

namespace pairsift::crash {
namespace {

// Halts the process around calls made through the sys::calls() table, printing a labelled STATE
// line and waiting for "go" on stdin. Constructing CrashStops saves the table and installs
// wrappers; a wrapped call then goes through Stopping, DataStop or SyncFsStopping, which are plain
// functions and so find the live object through CrashStops::active. Each Volume keeps an unflushed
// sentinel file, renewed after a successful syncfs on its device. The volumes are held by
// reference, so they must outlive the CrashStops object, whose destructor puts the table back.
[[noreturn]] void Fail(const std::string& sWhat) {
    throw std::system_error(errno, std::generic_category(), sWhat);
}

// Written without any flush, with the plain call (not the table's: this is no step of the action).
void WriteUnflushed(const std::string& sPath, const std::string& sData) {
    const int fd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("create " + sPath);
    // write may accept fewer bytes than asked, so the loop resumes at nDone; empty data just
    // leaves an empty file.
    for (std::size_t nDone = 0; nDone < sData.size();) {
        const ssize_t n = ::write(fd, sData.data() + nDone, sData.size() - nDone);
        if (n < 0) Fail("write " + sPath);
        nDone += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Where a /proc/self/fd link leads. A file made without a name (O_TMPFILE) shows as "dir/#INODE
// (deleted)" until it is closed, whatever names it was given since: "dir/unnamed file #INODE".
std::string LinkOf(const std::string& sProc) {
    char sBuf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink(sProc.c_str(), sBuf, sizeof sBuf - 1);
    if (n < 0) return sProc;
    std::string s(sBuf, static_cast<std::size_t>(n));
    const std::string sDeleted = " (deleted)";
    // With "/mnt/a/dst/#123 (deleted)", nHash is 10 and the tail kept is 25 - 10 - 10 - 1 = 4
    // characters, "#123", giving "/mnt/a/dst/unnamed file #123". A deleted file without "/#" in
    // its path keeps its suffix.
    const std::size_t nHash = s.rfind("/#");
    if (nHash != std::string::npos && s.size() > sDeleted.size() &&
        s.compare(s.size() - sDeleted.size(), sDeleted.size(), sDeleted) == 0) {
        s = s.substr(0, nHash) + "/unnamed file " +
            s.substr(nHash + 1, s.size() - sDeleted.size() - nHash - 1);
    }
    return s;
}

// One replacement per table entry: a stop before and after the real call.
template <auto Member, typename Fn>
struct Stopping;

// Member is part of the type, so table entries that share a signature still get their own real and
// describe.
template <auto Member, typename R, typename... Args>
struct Stopping<Member, R (*)(Args...)> {
    static inline R (*real)(Args...) = nullptr;
    static inline std::string (*describe)(Args...) = nullptr;

    static R Call(Args... args) {
        CrashStops& stops = *CrashStops::active;
        // The label is built once, before the call: afterwards a rename or unlink may have changed
        // what a descriptor's link shows, and both stops must carry the same text.
        const std::string sCall = describe(args...);
        stops.Before(sCall);
        const R result = real(args...);
        // The stop does its own I/O, which can overwrite errno; it is saved here and put back so
        // the caller sees the real call's error.
        const int nErrno = errno;
        stops.After(sCall, static_cast<long>(result), nErrno);
        errno = nErrno;
        return result;
    }
};

// The same for a data call: now and then a stop before it.
template <auto Member, typename Fn>
struct DataStop;

template <auto Member, typename R, typename... Args>
struct DataStop<Member, R (*)(Args...)> {
    static inline R (*real)(Args...) = nullptr;
    static inline std::string (*describe)(Args...) = nullptr;

    static R Call(Args... args) {
        // The description is built even when no stop is chosen. The real call comes last, so its
        // errno needs no saving.
        CrashStops::active->MaybeDuringData(describe(args...));
        return real(args...);
    }
};

template <auto Member, template <auto, typename> class Wrapper, typename Describe>
void Replace(const sys::Calls& saved, Describe describe) {
    using Fn = std::remove_reference_t<decltype(sys::calls().*Member)>;
    using W = Wrapper<Member, Fn>;
    // Taken from the saved copy, not the live table, so a wrapper can't end up calling itself.
    // Both pointers are set before the entry is switched.
    W::real = saved.*Member;
    W::describe = describe;
    sys::calls().*Member = &W::Call;
}

CrashStops& S() {
    return *CrashStops::active;
}

// Written by hand because syncfs needs steps that depend on the descriptor: an optional journal
// commit after the first stop, and a new sentinel before the last one. Without that order the
// "after" state would name a sentinel this very flush had written out.
int SyncFsStopping(int fd) {
    const std::string sCall = "syncfs(" + S().ShownFd(fd) + ")";
    S().Before(sCall);
    S().BeforeFlush(fd, sCall);
    const int result = ::syncfs(fd);
    const int nErrno = errno;
    if (result == 0) S().Flushed(fd);
    S().After(sCall, result, nErrno);
    errno = nErrno;
    return result;
}

}  // namespace

Volume::Volume(std::string sRoot) : root_(std::move(sRoot)) {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) Fail("stat " + root_);
    // The device number is how a descriptor passed to syncfs is later matched to its volume.
    device_ = st.st_dev;
    NewSentinel();
}

void Volume::NewSentinel() {
    sentinel_ = SentinelName(++generation_);
    WriteUnflushed(root_ + "/" + sentinel_, Content(sentinel_, kSentinelSize));
}

void Volume::CommitJournal() const {
    struct statfs st {};
    if (::statfs(root_.c_str(), &st) != 0) Fail("statfs " + root_);
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("open " + root_);
    bool bDone = false;
    if (st.f_type == BTRFS_SUPER_MAGIC) {
        // btrfs commits a transaction; the timer does the same, and neither writes file data.
        __u64 nTransaction = 0;
        // START_SYNC fills in the transaction number that WAIT_SYNC then waits for, so the commit
        // is complete on return.
        bDone = ::ioctl(fd, BTRFS_IOC_START_SYNC, &nTransaction) == 0 &&
                ::ioctl(fd, BTRFS_IOC_WAIT_SYNC, &nTransaction) == 0;
    } else {
        // ext4 and XFS commit everything logged so far when any one file is flushed.
        WriteUnflushed(root_ + "/.tick", "tick");
        // WriteUnflushed has closed its descriptor, so the file is reopened; fsync acts on the
        // file, and a read-only descriptor is enough.
        const int tick = ::open((root_ + "/.tick").c_str(), O_RDONLY | O_CLOEXEC);
        bDone = tick >= 0 && ::fsync(tick) == 0;
        if (tick >= 0) ::close(tick);
    }
    ::close(fd);
    if (!bDone) Fail("journal commit on " + root_);
}

std::string Volume::Shown(const std::string& sPath) const {
    // The slash is part of the comparison, so root "/mnt/a" shortens "/mnt/a/x" to "x" but leaves
    // "/mnt/ab/x" and the root itself as they are.
    if (sPath.compare(0, root_.size() + 1, root_ + "/") == 0) return sPath.substr(root_.size() + 1);
    return sPath;
}

void TakeState(const std::vector<Volume>& volumes, const std::string& sLabel) {
    std::string sLine = "STATE " + sLabel;
    for (const Volume& v : volumes) sLine += "\t" + v.sentinel();
    std::cout << sLine << std::endl;
    std::string sAnswer;
    // End of input counts as a refusal too: the action must not run on past a state that was not
    // acknowledged.
    if (!std::getline(std::cin, sAnswer) || sAnswer != "go")
        throw std::runtime_error("the harness did not answer the stop at " + sLabel);
}

CrashStops* CrashStops::active = nullptr;

CrashStops::CrashStops(std::vector<Volume>& volumes, unsigned nSeed, unsigned nRandomStops,
                       bool bCommitBeforeFlush)
    : volumes_(volumes),
      saved_(sys::calls()),
      random_(nSeed),
      randomLeft_(nRandomStops),
      commitBeforeFlush_(bCommitBeforeFlush) {
    // Set before any entry is replaced, because the wrappers dereference it unchecked.
    active = this;
    using C = sys::Calls;
    Replace<&C::fsync, Stopping>(
        saved_, +[](int fd) { return "fsync(" + S().ShownFd(fd) + ")"; });
    sys::calls().syncfs = &SyncFsStopping;
    Replace<&C::renameat, Stopping>(
        saved_, +[](int da, const char* a, int db, const char* b) {
            return "renameat(" + S().ShownAt(da, a) + ", " + S().ShownAt(db, b) + ")";
        });
    Replace<&C::renameat2, Stopping>(
        saved_, +[](int da, const char* a, int db, const char* b, unsigned f) {
            return std::string(f ? "renameat2-noreplace(" : "renameat2(") + S().ShownAt(da, a) +
                   ", " + S().ShownAt(db, b) + ")";
        });
    Replace<&C::linkat, Stopping>(
        saved_, +[](int da, const char* a, int db, const char* b, int) {
            return "linkat(" + S().ShownAt(da, a) + ", " + S().ShownAt(db, b) + ")";
        });
    Replace<&C::unlinkat, Stopping>(
        saved_, +[](int d, const char* a, int) { return "unlinkat(" + S().ShownAt(d, a) + ")"; });
    Replace<&C::write, DataStop>(
        saved_, +[](int fd, const void*, size_t n) {
            return "write(" + S().ShownFd(fd) + ", " + std::to_string(n) + " bytes)";
        });
    Replace<&C::copy_file_range, DataStop>(
        saved_, +[](int, off_t*, int fd, off_t*, size_t n, unsigned) {
            return "copy_file_range(to " + S().ShownFd(fd) + ", " + std::to_string(n) + " bytes)";
        });
}

CrashStops::~CrashStops() {
    // The table goes back first, so no wrapper is reachable once active is null.
    sys::calls() = saved_;
    active = nullptr;
}

// Descriptor links are resolved first, then the first volume that can shorten the path wins; a
// path outside them all is shown whole.
std::string CrashStops::ShownPath(const char* sPath) const {
    std::string s = sPath;
    if (s.compare(0, 14, "/proc/self/fd/") == 0) s = LinkOf(s);
    for (const Volume& v : volumes_) {
        const std::string sShown = v.Shown(s);
        if (sShown != s) return sShown;
    }
    return s;
}

std::string CrashStops::ShownAt(int dirFd, const char* sPath) const {
    // As in the *at calls themselves, an absolute path ignores dirFd. Otherwise a dirFd open on
    // "/mnt/a/dst" with "f02.bin" shows as "dst/f02.bin" for root "/mnt/a".
    if (dirFd == AT_FDCWD || sPath[0] == '/') return ShownPath(sPath);
    return ShownPath((LinkOf("/proc/self/fd/" + std::to_string(dirFd)) + "/" + sPath).c_str());
}

std::string CrashStops::ShownFd(int fd) const {
    return ShownPath(("/proc/self/fd/" + std::to_string(fd)).c_str());
}

void CrashStops::Before(const std::string& sCall) {
    // Only this advances the count; After reuses it, so both stops of one call share a number, and
    // data stops don't shift the numbering.
    TakeState(volumes_, "before " + sCall + " #" + std::to_string(++count_));
}

void CrashStops::After(const std::string& sCall, long nResult, int nErrno) {
    std::string sLabel = "after " + sCall + " #" + std::to_string(count_);
    if (nResult < 0) sLabel += std::string(" (failed: ") + std::strerror(nErrno) + ")";
    TakeState(volumes_, sLabel);
}

void CrashStops::MaybeDuringData(const std::string& sCall) {
    // About one data call in four stops until the allowance is used up. The generator is seeded,
    // so the same sequence of calls stops at the same places.
    if (randomLeft_ == 0 || std::uniform_int_distribution<int>(0, 3)(random_) != 0) return;
    --randomLeft_;
    TakeState(volumes_, "during data: before " + sCall);
}

void CrashStops::BeforeFlush(int fd, const std::string& sCall) {
    struct stat st {};
    if (!commitBeforeFlush_ || ::fstat(fd, &st) != 0) return;
    // Each device gets this commit at most once, at its first syncfs; later flushes of it return
    // here.
    for (const dev_t d : committed_)
        if (d == st.st_dev) return;
    committed_.push_back(st.st_dev);
    for (const Volume& v : volumes_) {
        if (v.device() != st.st_dev) continue;
        v.CommitJournal();
        TakeState(volumes_, "before " + sCall + " #" + std::to_string(count_) +
                                ", after a timed journal commit there");
    }
}

// Volumes sharing the flushed device all get a new sentinel, since one syncfs writes out every one
// of theirs.
void CrashStops::Flushed(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    for (Volume& v : volumes_)
        if (v.device() == st.st_dev) v.NewSentinel();
}

}  // namespace pairsift::crash
