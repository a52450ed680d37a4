// SPDX-License-Identifier: GPL-3.0-or-later
// Real files in a fresh temporary directory per test, and records made from them as a scan does.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/file_set.h"
#include "core/fix_path.h"
#include "core/platform.h"
#include "tests/temp_dir.h"

namespace pairsift::testing {

namespace fs = std::filesystem;

inline void WriteFile(const std::string& sPath, const std::string& sContent) {
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out << sContent;
    ASSERT_TRUE(out.good()) << sPath;
}

inline std::string ReadFile(const std::string& sPath) {
    std::ifstream in(sPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of a directory, hidden ones included, sorted: shows a temporary file left behind.
inline std::vector<std::string> Entries(const std::string& sDir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sDir)) {
        names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The record a scan of sDir would make for sName: its size and identity as they are now.
inline FileSet::Record RecordOf(const std::string& sDir, const std::string& sName) {
    auto oFile = std::make_shared<clsFile>();
    oFile->FileName = sName;
    oFile->FilePath = FixPath(sDir);
    struct stat st {};
    if (::stat((FixPath(sDir) + sName).c_str(), &st) == 0) oFile->FileSize = st.st_size;
    std::error_code ec;
    oFile->Identity = platform::IdentityOf(FixPath(sDir) + sName, ec) & kIdentityBits;
    return oFile;
}

inline FileSetPtr SetOf(const std::string& sDir, std::initializer_list<std::string> names) {
    FileSetPtr oSet = FileSet::create();
    for (const std::string& sName : names) EXPECT_TRUE(oSet->append(RecordOf(sDir, sName), sName));
    return oSet;
}

// A directory on another file system than the test's root, removed with the test; empty when
// there is none (then a test of what crosses file systems skips).
class OtherFileSystemDir {
  public:
    OtherFileSystemDir(const std::string& sRoot) {
        std::string sTemplate = "/dev/shm/pairsift-actions-XXXXXX";
        struct stat root {
        }, shm{};
        if (::stat(sRoot.c_str(), &root) != 0 || ::stat("/dev/shm", &shm) != 0 ||
            root.st_dev == shm.st_dev || ::mkdtemp(sTemplate.data()) == nullptr) {
            return;
        }
        path_ = sTemplate;
    }
    ~OtherFileSystemDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// For a forked child that must meet permission bits: root ignores them, so root becomes nobody
// (who then needs the test's files readable); anyone else already meets them. False on failure.
inline bool BecomeUnprivileged() {
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

// Whether a child can do so here (a container may forbid it).
inline bool CanBecomeUnprivileged() {
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(BecomeUnprivileged() ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A small tmpfs mounted on a new directory sDir for the life of the object; mounted() is false
// where mounting is refused (not root, no CAP_SYS_ADMIN), and the test then skips.
class TempMount {
  public:
    TempMount(const std::string& sDir, const std::string& sOptions) : dir_(sDir) {
        fs::create_directories(sDir);
        mounted_ = ::mount("tmpfs", sDir.c_str(), "tmpfs", 0, sOptions.c_str()) == 0;
    }
    ~TempMount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

}  // namespace pairsift::testing
