// SPDX-License-Identifier: GPL-3.0-or-later
// Folders and files reached by paths longer than one system call takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "core/open_folder.h"
#include "tests/temp_dir.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// A chain of folders of long names below base, deeper than PATH_MAX, made one step at a time;
// returns it relative to base.
std::string MakeChain(const std::string& sBase) {
    // Each name is 200 letters plus the chain's length so far, so no two are alike and each stays
    // within the usual 255-byte name limit. The lengths run 201, 405, 609 and so on; with a
    // PATH_MAX of 4096 the loop ends after 21 folders, at 4297 characters.
    const std::string sPart(200, 'd');
    std::string sChain;
    int fd = ::open(sBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (sChain.size() < PATH_MAX + 100) {
        const std::string sName = sPart + std::to_string(sChain.size());
        EXPECT_EQ(::mkdirat(fd, sName.c_str(), 0755), 0);
        // Opened relative to the folder above it, so no call is given more than one name however
        // deep the chain gets.
        const int next = ::openat(fd, sName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        sChain += (sChain.empty() ? "" : "/") + sName;
    }
    ::close(fd);
    return sChain;
}

struct stat StatOf(int fd) {
    // Zeroed first, and checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return st;
}

class OpenFolderTest : public TempDirTest {
  protected:
    void SetUp() override {
        chain_ = MakeChain(root_);
        deep_ = root_ + "/" + chain_;
        // The full path is too long for a plain stat, so the deepest folder's identity is taken
        // from a descriptor and kept for the tests to compare with.
        const int fd = OpenFolder(deep_, O_RDONLY);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        deepest_ = StatOf(fd);
        ::close(fd);
    }
    void TearDown() override {
        // Removed from the bottom up, each by a path the fixture's own removal cannot take.
        std::string sChain = chain_;
        for (;;) {
            // Both strings are named locals because a PathAt for a short path points into the
            // string it was given. The file goes first, since a folder must be empty to be
            // removed; in folders without one that unlink simply fails.
            const std::string sFolder = root_ + "/" + sChain;
            const std::string sFile = sFolder + "/file";
            const PathAt at(sFolder);
            const PathAt file(sFile);
            ::unlinkat(file.dir(), file.name(), 0);
            ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR);
            // Cuts off the last name to move to the parent. With no separator left, the chain's
            // first folder has just been handled and root_ itself is not touched.
            const std::size_t n = sChain.rfind('/');
            if (n == std::string::npos) break;
            sChain.resize(n);
        }
    }
    static bool IsDeepest(int fd, const struct stat& st) {
        const struct stat got = StatOf(fd);
        // Inode numbers are unique only within one device, so both must agree.
        return got.st_ino == st.st_ino && got.st_dev == st.st_dev;
    }

    std::string chain_, deep_;
    struct stat deepest_ {};
};

TEST_F(OpenFolderTest, APathOfAnyFormLeadsToItsFolderOrSaysWhyNot) {
    // A link at the top, to the chain's first folder: followed, as any lookup of the path would.
    const std::size_t nFirst = chain_.find('/');
    ASSERT_EQ(::symlink(chain_.substr(0, nFirst).c_str(), (root_ + "/top").c_str()), 0);
    // The last separator at or before the middle, so the path is split between two names and never
    // inside one.
    const std::size_t nHalf = deep_.rfind('/', deep_.size() / 2);
    const std::string sHalf = deep_.substr(0, nHalf);
    {
        const std::string sFile = deep_ + "/file";
        const PathAt file(sFile);
        const int fd = ::openat(file.dir(), file.name(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    struct Case {
        const char* what;
        std::string path;
        int error;  // 0: it opens the deepest folder
    };
    const Case cases[] = {
        {"the deepest folder", deep_, 0},
        {"with a separator at the end", deep_ + "/", 0},
        {"with doubled separators", sHalf + "//" + deep_.substr(nHalf + 1), 0},
        {"through a link", root_ + "/top" + chain_.substr(nFirst), 0},
        {"a folder that is not there", sHalf + "/missing/" + deep_.substr(nHalf + 1), ENOENT},
        {"a file where a folder must be", deep_ + "/file", ENOTDIR},
        {"a name longer than a folder's", deep_ + "/" + std::string(PATH_MAX, 'n'), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that an error left by an earlier case cannot pass for this one's.
        errno = 0;
        const int fd = OpenFolder(c.path, O_RDONLY);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_TRUE(IsDeepest(fd, deepest_));
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
    }
}

TEST_F(OpenFolderTest, PathAtNamesAShortPathAsItIsAndALongOneInItsFolder) {
    const std::string sShort = root_ + "/file";
    const PathAt shortAt(sShort);
    EXPECT_EQ(shortAt.dir(), AT_FDCWD);
    // Compares the pointers, not the text.
    EXPECT_EQ(shortAt.name(), sShort.c_str());  // not even copied

    const std::string sLong = deep_ + "/file";
    const PathAt longAt(sLong);
    ASSERT_TRUE(longAt.ok());
    EXPECT_STREQ(longAt.name(), "file");
    EXPECT_TRUE(IsDeepest(longAt.dir(), deepest_));
    const int fd = ::openat(longAt.dir(), longAt.name(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat st {};
    EXPECT_EQ(::fstatat(longAt.dir(), longAt.name(), &st, 0), 0);

    // Its folder gone: the reason, in error() and in errno after fail().
    const std::string sGone = root_ + "/missing/" + chain_ + "/file";
    const PathAt gone(sGone);
    EXPECT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), std::errc::no_such_file_or_directory);
    // Reset so that the ENOENT below can only come from fail().
    errno = 0;
    EXPECT_EQ(gone.fail(), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
