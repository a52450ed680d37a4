// SPDX-License-Identifier: GPL-3.0-or-later
// The directory scan on real directories.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/fix_path.h"
#include "core/scan.h"

using namespace pairsift;
namespace fs = std::filesystem;

namespace {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pairsift-scan-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

std::map<std::string, std::int64_t> Contents(const FileSet& s) {
    std::map<std::string, std::int64_t> out;
    for (const auto& r : s) out[r->FileName] = r->FileSize;
    return out;
}

// The names the system lists, in its own order, for comparing the set's order with.
std::vector<std::string> ListingOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

}  // namespace

TEST(Scan, KeepsPlainFilesOnly) {
    TempDir dir;
    WriteFile(dir / "plain.txt", 11);
    WriteFile(dir / "empty.dat", 0);
    WriteFile(dir / ".hidden", 3);
    WriteFile(dir / "readonly.txt", 4);
    chmod((dir / "readonly.txt").c_str(), 0444);
    fs::create_directory(dir / "subdir");
    WriteFile(dir / "subdir/inner.txt", 5);
    fs::create_directory(dir / ".hiddendir");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "plain.txt", dir / "link-to-file");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_directory_symlink(dir / "subdir", dir / "link-to-dir");
    WriteFile(dir / "bad-\xFF\xFE-name", 7);

    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_TRUE(set);
    const std::map<std::string, std::int64_t> expected = {
        {"plain.txt", 11},    {"empty.dat", 0},         {"readonly.txt", 4},
        {"link-to-file", 11}, {"bad-\xFF\xFE-name", 7},
    };
    EXPECT_EQ(Contents(*set), expected);
}

TEST(Scan, RecordsShareTheFixedPathAndFollowTheListingOrder) {
    TempDir dir;
    for (int i = 0; i < 50; ++i) WriteFile(dir / std::string("f").append(std::to_string(i)), i);
    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_EQ(set->count(), 50u);

    std::vector<std::string> listed;
    for (const std::string& n : ListingOrder(dir.path()))
        if (n[0] != '.') listed.push_back(n);
    std::vector<std::string> scanned;
    for (const auto& r : *set) {
        scanned.push_back(r->FileName);
        EXPECT_EQ(r->FilePath.str(), FixPath(dir.path()));
        EXPECT_NE(r->Identity, 0u);
    }
    EXPECT_EQ(scanned, listed);

    // A path given with its separator already is not doubled.
    EXPECT_EQ(ScanDirectory(dir.path() + "/")->item(1)->FilePath.str(), dir.path() + "/");
}

TEST(Scan, OfTwoCaseVariantsKeepsTheFirstListed) {
    TempDir dir;
    WriteFile(dir / "Readme.TXT", 1);
    WriteFile(dir / "README.txt", 2);
    WriteFile(dir / "readme.txt", 3);
    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_EQ(set->count(), 1u);
    std::string first;
    for (const std::string& n : ListingOrder(dir.path()))
        if (n[0] != '.') {
            first = n;
            break;
        }
    EXPECT_EQ(set->item(1)->FileName, first);
}

TEST(Scan, SizesBeyondFourGibibytesAreExact) {
    TempDir dir;
    const std::int64_t size = (std::int64_t{5} << 30) + 123;
    const int fd = open((dir / "sparse.img").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: takes no room on disk
    close(fd);
    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_EQ(set->count(), 1u);
    EXPECT_EQ(set->item(1)->FileSize, size);
}

TEST(Scan, PathsThatCannotBeListedGiveAnEmptySet) {
    TempDir dir;
    WriteFile(dir / "a-file", 1);
    for (const std::string& path :
         {dir / "missing", dir / "a-file", dir / "a-file/x", std::string(5000, 'z')}) {
        FileSetPtr set;
        EXPECT_NO_THROW(set = ScanDirectory(path)) << path;
        ASSERT_TRUE(set) << path;
        EXPECT_EQ(set->count(), 0u) << path;
    }
}

TEST(Scan, AnEmptyDirectoryGivesAnEmptySet) {
    TempDir dir;
    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count(), 0u);
}

TEST(Scan, RecordsOutliveTheirSet) {
    TempDir dir;
    WriteFile(dir / "keep", 2);
    FileSet::Record kept;
    {
        const FileSetPtr set = ScanDirectory(dir.path());
        kept = set->item(1);
    }
    EXPECT_EQ(kept->FileName, "keep");
    EXPECT_EQ(kept->FilePath.str(), dir.path() + "/");
}
