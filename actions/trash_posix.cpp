// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop.org Trash. Every step inside a trash works on open directory descriptors, so a
// name swapped for a link half-way cannot send a file or its record anywhere else.

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "actions/action_error.h"
#include "actions/trash.h"
#include "actions/trash_freedesktop.h"
#include "actions/unique_fd.h"
#include "core/open_folder.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace freedesktop {
namespace {

namespace fs = std::filesystem;

using sys::LastError;

// The effective id in decimal, the same id the ownership checks compare with: user 1000 gets
// ".Trash/1000" or ".Trash-1000".
std::string UidName() {
    return std::to_string(::geteuid());
}

// What stands at sName in the directory atFd, as a trash directory of this user.
enum class DirState { Own, Absent, Refused };

// Looks without opening or making anything. A link is examined itself and so comes out as Refused,
// as does each error but ENOENT: Absent means the name is known to be free to make.
DirState Probe(int atFd, const std::string& sName) {
    struct stat st {};
    if (::fstatat(atFd, sName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? DirState::Absent : DirState::Refused;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() ? DirState::Own : DirState::Refused;
}

// Opens the directory sName of atFd, making it (mode 0700) when it is missing; it must be a real
// directory of this user's own.
UniqueFd OpenOwnDir(int atFd, const std::string& sName, std::error_code& ec) {
    // Making it comes first, without a look, so two processes that start together both get past
    // this step. EEXIST says nothing about what stands there; the open and the owner check below
    // decide that.
    if (::mkdirat(atFd, sName.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = LastError();
        return {};
    }
    UniqueFd fd(::openat(atFd, sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // O_NOFOLLOW turns a link into ELOOP and O_DIRECTORY turns a file into ENOTDIR. Both mean
        // that something else holds the name, so they get the program's own error in place of the
        // system's.
        ec = errno == ELOOP || errno == ENOTDIR ? make_error_code(ActionErrc::TrashNotOwn)
                                                : LastError();
        return {};
    }
    // The owner is asked of the open descriptor, not of the name, so the directory checked is the
    // very one the caller goes on to use.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ec = LastError();
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        ec = make_error_code(ActionErrc::TrashNotOwn);
        return {};
    }
    return fd;
}

// An empty fd means failure; path is filled in even then, since MoveToTrash and TopDirTrash report
// it as the directory that was tried.
struct OpenTrash {
    UniqueFd fd;
    std::string path;
};

// The nearest directory at or above sPath that exists: where the home trash would be made.
std::string NearestExisting(std::string sPath) {
    struct stat st {};
    while (::stat(sPath.c_str(), &st) != 0) {
        const std::string sParent = fs::path(sPath).parent_path().native();
        // The parent of "/" is "/" again and that of a bare name is empty. Either one ends the
        // climb, which would otherwise not stop; SameDevice then answers false for the empty
        // result.
        if (sParent.empty() || sParent == sPath) return {};
        sPath = sParent;
    }
    return sPath;
}

// Follows links, so a trash path that leads through a link is judged by the volume it ends on.
bool SameDevice(const std::string& sPath, dev_t nDevice) {
    struct stat st {};
    return !sPath.empty() && ::stat(sPath.c_str(), &st) == 0 && st.st_dev == nDevice;
}

// Makes every missing directory of sPath with mode 0700, as the base directories are made.
void MakeDirs(const std::string& sPath, std::error_code& ec) {
    std::string sDone;
    // For "/home/u/.local" this tries "/", "/home", "/home/u" and "/home/u/.local" in turn. Those
    // that exist give EEXIST and are passed over.
    for (const fs::path& part : fs::path(sPath)) {
        sDone = (fs::path(sDone) / part).native();
        if (::mkdir(sDone.c_str(), 0700) != 0 && errno != EEXIST) {
            ec = LastError();
            return;
        }
    }
}

OpenTrash OpenHomeTrash(std::error_code& ec) {
    OpenTrash trash{{}, HomeTrashPath()};
    if (trash.path.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return trash;
    }
    const fs::path path(trash.path);
    // Only the directories above the trash are made here, and these may be links or belong to
    // others. The trash itself goes through OpenOwnDir, which is stricter. The test of ec below
    // needs the caller to pass it in clear.
    MakeDirs(path.parent_path().native(), ec);
    if (!ec) trash.fd = OpenOwnDir(AT_FDCWD, trash.path, ec);
    return trash;
}

OpenTrash OpenTopDirTrash(const std::string& sTopDir, std::error_code& ec) {
    UniqueFd top(::open(sTopDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) {
        ec = LastError();
        return {{}, sTopDir};
    }
    // The shared .Trash counts only as a real directory with the sticky bit, so no one else can
    // take or replace this user's directory in it.
    struct stat st {};
    if (::fstatat(top.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX)) {
        // Opened again without following links, since the name may have changed since the look
        // above; the user's directory is then opened relative to this descriptor.
        UniqueFd shared(
            ::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Kept apart from ec: a shared trash that fails is no error yet, because ".Trash-$uid" is
        // tried next and only its failure is reported.
        std::error_code ecShared;
        if (shared) {
            UniqueFd mine = OpenOwnDir(shared.get(), UidName(), ecShared);
            if (mine) return {std::move(mine), (fs::path(sTopDir) / ".Trash" / UidName()).native()};
        }
    }
    const std::string sName = ".Trash-" + UidName();
    OpenTrash trash{OpenOwnDir(top.get(), sName, ec), (fs::path(sTopDir) / sName).native()};
    return trash;
}

// The top directory of the volume that holds the directory sDir (canonical).
std::string TopOfDirectory(const std::string& sDir, std::error_code& ec) {
    std::error_code ecCanonical;
    // Links are resolved first, so that each parent_path() below is the real parent directory and
    // not just the text before the last slash.
    fs::path dir = fs::canonical(sDir, ecCanonical);
    if (ecCanonical) {
        ec = ecCanonical;
        return {};
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        ec = LastError();
        return {};
    }
    // Climbs while the parent is on the same device: from "/mnt/disk/a/b", with a volume mounted
    // at "/mnt/disk", it stops there because "/mnt" has another device number. At "/" no relative
    // part is left and the loop ends.
    while (dir.has_relative_path()) {
        const fs::path parent = dir.parent_path();
        if (!SameDevice(parent.native(), st.st_dev)) break;
        dir = parent;
    }
    return dir.native();
}

// "a.txt" gives "." and "/a.txt" gives "/", so the result can always be opened or examined as a
// directory.
std::string ParentOf(const std::string& sPath) {
    const std::string sParent = fs::path(sPath).parent_path().native();
    return sParent.empty() ? std::string(".") : sParent;
}

// Only puts the working directory in front; links and ".." stay as written. When the working
// directory cannot be found, the name comes back unchanged.
std::string Absolute(const std::string& sPath) {
    if (!sPath.empty() && sPath.front() == '/') return sPath;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? sPath : (cwd / sPath).native();
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%S", &local);
    return s;
}

// The n-th name tried for a file in the trash: "a.txt", then "a.2.txt", "a.3.txt"...
std::string TrashName(const std::string& sBase, int n) {
    if (n == 1) return sBase;
    // Only the last dot counts, and not one at the very start: for n = 2, "a.tar.gz" becomes
    // "a.tar.2.gz" and ".profile" becomes ".profile.2".
    const std::size_t nDot = sBase.rfind('.');
    const bool bExtension = nDot != std::string::npos && nDot != 0;
    const std::string sStem = bExtension ? sBase.substr(0, nDot) : sBase;
    const std::string sExt = bExtension ? sBase.substr(nDot) : std::string();
    return sStem + "." + std::to_string(n) + sExt;
}

bool WriteAll(int fd, const std::string& s) {
    std::size_t nDone = 0;
    while (nDone < s.size()) {
        const ssize_t n = sys::calls().write(fd, s.data() + nDone, s.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing leaves errno unset, and the caller reads errno for the reason; ending
        // here also keeps the loop from spinning.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames sPath to sName in filesFd unless that name is taken; false when it is.
bool RenameNoReplace(const std::string& sPath, int filesFd, const std::string& sName,
                     std::error_code& ec) {
    const PathAt from(sPath);
    if (!from.ok()) {
        ec = from.error();
        return false;
    }
    if (sys::calls().renameat2(from.dir(), from.name(), filesFd, sName.c_str(), RENAME_NOREPLACE) ==
        0)
        return true;
    // False with ec left clear means the name is taken, and the caller tries the next number.
    // False with ec set is a real failure, and the caller gives up.
    if (errno == EEXIST) return false;
    // EINVAL comes from a file system that does not know the flag, ENOSYS from a kernel without
    // the call; just these two lead to the plain rename below.
    if (errno != EINVAL && errno != ENOSYS) {
        ec = LastError();
        return false;
    }
    // A file system that cannot refuse to replace: look first. The .trashinfo already holds the
    // name against every program that follows the rules.
    struct stat st {};
    if (::fstatat(filesFd, sName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (sys::calls().renameat(from.dir(), from.name(), filesFd, sName.c_str()) == 0) return true;
    ec = LastError();
    return false;
}

[[noreturn]] void Fail(const std::string& sPath, std::error_code ec, const std::string& sTrash) {
    throw FileActionError(FileOperation::Trash, sPath, ec, sTrash);
}

}  // namespace

std::string HomeTrashPath() {
    const char* sData = std::getenv("XDG_DATA_HOME");
    // An unset, empty or relative value fails the test for "/" and falls through to HOME, then to
    // the password database. When none gives a directory the result is empty, and callers turn to
    // the volume's own trash.
    if (sData && sData[0] == '/') return (fs::path(sData) / "Trash").native();
    const char* sHome = std::getenv("HOME");
    std::string sHomeDir = sHome && sHome[0] == '/' ? sHome : "";
    if (sHomeDir.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) sHomeDir = pw->pw_dir;
    }
    if (sHomeDir.empty()) return {};
    return (fs::path(sHomeDir) / ".local/share/Trash").native();
}

std::string TopDirTrash(const std::string& sTopDir, std::string& sTried, std::error_code& ec) {
    OpenTrash trash = OpenTopDirTrash(sTopDir, ec);
    sTried = trash.path;
    return trash.fd ? trash.path : std::string();
}

std::string VolumeTopDir(const std::string& sPath, std::error_code& ec) {
    // Starting from the parent keeps a link on the volume where the link lies, whatever it points
    // to.
    return TopOfDirectory(ParentOf(sPath), ec);
}

std::string EncodeTrashPath(std::string_view sPath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(sPath.size());
    for (const char c : sPath) {
        // char may be signed, and a byte from 0x80 up would then be negative and index outside
        // kHex. As unsigned, a space (0x20) gives "%20" and the byte 0xC3 gives "%C3".
        const auto u = static_cast<unsigned char>(c);
        const bool bKept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' || u == '~' ||
                           u == '/';
        if (bKept) {
            s += c;
        } else {
            s += '%';
            s += kHex[u >> 4];
            s += kHex[u & 0xF];
        }
    }
    return s;
}

}  // namespace freedesktop

using namespace freedesktop;

// Follows the same order of choices as MoveToTrash, but only probes. The two must change together,
// or this would promise a trash that the move does not use.
bool HasTrash(const std::string& sDir) {
    struct stat st {};
    const PathAt dirAt(sDir);
    if (::fstatat(dirAt.dir(), dirAt.name(), &st, 0) != 0) return false;
    const std::string sHome = HomeTrashPath();
    const std::string sNearest = sHome.empty() ? std::string() : NearestExisting(sHome);
    if (SameDevice(sNearest, st.st_dev)) {
        // The home trash does not exist yet, so what counts is whether directories can be made in
        // the nearest one that does.
        if (sNearest != sHome) return ::access(sNearest.c_str(), W_OK) == 0;
        return Probe(AT_FDCWD, sHome) == DirState::Own;
    }

    std::error_code ec;
    const std::string sTop = TopOfDirectory(sDir, ec);
    if (ec) return false;
    UniqueFd top(::open(sTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return false;
    struct stat shared {};
    if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const std::string sShared = sTop + "/.Trash";
        // Breaking out of the switch goes on to ".Trash-$uid", just as OpenTopDirTrash does when
        // the shared trash cannot be used.
        switch (Probe(AT_FDCWD, sShared + "/" + UidName())) {
            case DirState::Own:
                return true;
            case DirState::Absent:
                if (::access(sShared.c_str(), W_OK) == 0) return true;
                break;
            case DirState::Refused:
                break;
        }
    }
    switch (Probe(top.get(), ".Trash-" + UidName())) {
        case DirState::Own:
            return true;
        case DirState::Absent:
            return ::access(sTop.c_str(), W_OK) == 0;
        case DirState::Refused:
            return false;
    }
    return false;
}

void MoveToTrash(const std::string& sPath, const std::string& sRestoreTo) {
    const std::string sAbsolute = Absolute(sPath);
    const std::string sRecorded = sRestoreTo.empty() ? sAbsolute : Absolute(sRestoreTo);
    struct stat st {};
    const PathAt at(sAbsolute);
    if (!at.ok()) Fail(sPath, at.error(), {});
    // Asked before any trash directory is made, so a missing file leaves nothing behind. The link
    // itself is examined, so one that points nowhere can still be moved.
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) Fail(sPath, LastError(), {});
    struct stat dir {};
    // The name lives in its directory: that directory's volume is the one a rename stays on.
    const std::string sParent = ParentOf(sAbsolute);
    const PathAt parentAt(sParent);
    if (!parentAt.ok()) Fail(sPath, parentAt.error(), {});
    if (::fstatat(parentAt.dir(), parentAt.name(), &dir, 0) != 0) Fail(sPath, LastError(), {});

    std::error_code ec;
    OpenTrash trash;
    const std::string sHome = HomeTrashPath();
    // The nearest existing directory stands in for a home trash not made yet, which will land on
    // that same volume. A rename cannot cross volumes, hence the comparison with the file's parent
    // directory.
    if (!sHome.empty() && SameDevice(NearestExisting(sHome), dir.st_dev)) {
        trash = OpenHomeTrash(ec);
    } else {
        const std::string sTop = TopOfDirectory(ParentOf(sAbsolute), ec);
        if (ec) Fail(sPath, ec, {});
        trash = OpenTopDirTrash(sTop, ec);
    }
    if (!trash.fd) Fail(sPath, ec, trash.path);

    const UniqueFd info = OpenOwnDir(trash.fd.get(), "info", ec);
    if (!info) Fail(sPath, ec, trash.path + "/info");
    const UniqueFd files = OpenOwnDir(trash.fd.get(), "files", ec);
    if (!files) Fail(sPath, ec, trash.path + "/files");

    // Taken from the recorded path, so a file set aside under another name appears in the trash
    // under its own. At the limit, 200 bytes plus ".100000" and ".trashinfo" make 217.
    std::string sBase = fs::path(sRecorded).filename().native();
    // Room for ".trashinfo" and a number within the usual 255-byte name limit.
    if (sBase.size() > 200) sBase.resize(200);
    const std::string sRecord = "[Trash Info]\nPath=" + EncodeTrashPath(sRecorded) +
                                "\nDeletionDate=" + DeletionDate() + "\n";

    // Each round claims a name through its record, then renames the file to it. A name whose
    // record exists is skipped before the file is touched.
    for (int n = 1; n <= 100000; ++n) {
        const std::string sName = TrashName(sBase, n);
        const std::string sInfo = sName + ".trashinfo";
        // The record is made first and exclusively: it holds the name against other programs.
        UniqueFd fd(::openat(info.get(), sInfo.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            Fail(sPath, LastError(), trash.path);
        }
        // The close is checked because some file systems report a failed write only there; the
        // file must not move while its record may be incomplete.
        if (!WriteAll(fd.get(), sRecord) || fd.closeChecked() != 0) {
            // Saved before unlinkat, which may overwrite errno.
            const std::error_code ecWrite = LastError();
            sys::calls().unlinkat(info.get(), sInfo.c_str(), 0);
            Fail(sPath, ecWrite, trash.path);
        }
        if (RenameNoReplace(sAbsolute, files.get(), sName, ec)) return;
        // The name was taken in "files" or the rename failed; either way this record describes no
        // file and must go. ec is still clear from the steps above unless the rename set it, so it
        // tells the two apart.
        sys::calls().unlinkat(info.get(), sInfo.c_str(), 0);
        if (ec) Fail(sPath, ec, trash.path);
    }
    Fail(sPath, std::make_error_code(std::errc::file_exists), trash.path);
}

}  // namespace pairsift
