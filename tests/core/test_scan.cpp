// SPDX-License-Identifier: GPL-3.0-or-later
// The directory scan on real directories.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>
#include <thread>

#include "core/case_fold.h"
#include "core/fix_path.h"
#include "core/platform.h"
#include "core/scan.h"
#include "tests/sys_call_faults.h"
#include "tests/temp_dir.h"

using namespace pairsift;
namespace fs = std::filesystem;

namespace {

using pairsift::testing::SysCallFaults;
using pairsift::testing::TempDir;

void WriteFile(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

std::map<std::string, std::int64_t> Contents(const FileSet& s) {
    std::map<std::string, std::int64_t> out;
    for (const auto& r : s) out[std::string(r->FileName)] = r->FileSize;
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
        scanned.emplace_back(r->FileName);
        EXPECT_EQ(r->FilePath.str(), FixPath(dir.path()));
        EXPECT_NE(r->Identity, 0u);
        // The record's full path leads back to the very file.
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(FullPath(*r))), r->FileSize);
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

// Of names that fold together the first listed is kept and every other one is reported, in the
// listing's order, with the kept name it collided with. Each row gives groups of names that fold
// together; the large one spreads its stats over threads.
TEST(Scan, ReportsTheFilesLeftOutForTheirNamesInListingOrder) {
    struct Row {
        const char* sName;
        std::vector<std::vector<std::string>> groups;
    };
    std::vector<Row> rows = {
        {"no duplicates", {{"a.txt"}, {"b.txt"}, {"c"}}},
        {"one pair", {{"a.txt", "A.TXT"}, {"b.txt"}}},
        {"three names folding together", {{"Readme.TXT", "README.txt", "readme.txt"}, {"other"}}},
        {"not UTF-8", {{"bad-\xFF-Name", "BAD-\xFF-name"}, {"bad-\xFE-name"}}},
        {"beyond ASCII", {{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}, {"ete"}}},
        {"many pairs", {}},
    };
    for (int i = 0; i < 5000; ++i)
        rows.back().groups.push_back({"n" + std::to_string(i), "N" + std::to_string(i)});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.sName);
        TempDir dir;
        std::map<std::string, std::size_t> groupOf;
        std::map<std::string, std::size_t> sizeOf;
        for (std::size_t g = 0; g < row.groups.size(); ++g)
            for (const std::string& name : row.groups[g]) {
                groupOf[name] = g;
                sizeOf[name] = sizeOf.size() % 7;
                WriteFile(dir / name, sizeOf[name]);
            }
        // What the listing's order says: the first of each group stays, the rest are left out.
        std::map<std::size_t, std::string> kept;
        std::vector<std::pair<std::string, std::string>> expected;  // left out, kept
        for (const std::string& n : ListingOrder(dir.path())) {
            if (n[0] == '.') continue;
            const auto [at, bFirst] = kept.emplace(groupOf.at(n), n);
            if (!bFirst) expected.emplace_back(n, at->second);
        }

        std::vector<LeftOutFile> leftOut(1);  // what was there before is replaced
        const FileSetPtr set = ScanDirectory(dir.path(), {}, nullptr, &leftOut);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->count(), row.groups.size());
        std::vector<std::pair<std::string, std::string>> reported;
        for (const LeftOutFile& f : leftOut) {
            reported.emplace_back(f.File.FileName, f.KeptName);
            EXPECT_EQ(FullPath(f.File), dir / std::string(f.File.FileName));
            EXPECT_EQ(f.File.FileSize,
                      static_cast<std::int64_t>(sizeOf[std::string(f.File.FileName)]));
            EXPECT_NE(f.File.Identity, 0u);
        }
        EXPECT_EQ(reported, expected);
        for (const auto& [g, name] : kept)
            EXPECT_EQ(set->item(set->keyPosition(name))->FileName, name);

        // A stopped scan reports nothing, as it gives no set.
        std::stop_source stopped;
        stopped.request_stop();
        EXPECT_FALSE(ScanDirectory(dir.path(), stopped.get_token(), nullptr, &leftOut));
        EXPECT_TRUE(leftOut.empty());
    }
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

// The stats of a large directory are spread over threads; every record must still carry its own
// file's size, in the listing's order.
TEST(Scan, ALargeDirectoryKeepsEachSizeAndTheListingOrder) {
    TempDir dir;
    constexpr int kFiles = 9000;  // more than one thread takes
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::string("n").append(std::to_string(i));
        const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, i % 97), 0);
        close(fd);
    }
    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_EQ(set->count(), std::size_t{kFiles});
    std::vector<std::string> listed;
    for (const std::string& n : ListingOrder(dir.path()))
        if (n[0] != '.') listed.push_back(n);
    std::size_t at = 0;
    for (const auto& r : *set) {
        ASSERT_EQ(r->FileName, listed[at++]);
        ASSERT_EQ(r->FileSize, std::stoi(std::string(r->FileName.view().substr(1))) % 97)
            << r->FileName;
    }
}

// The listing's bulk read, passed through for a number of calls while it notes the names those
// calls gave, then failing with EIO, or, with stop given, asking for a stop instead. The listing
// calls it from one thread only.
struct CountedListing {
    static inline long nGood = 0;
    static inline std::stop_source* pStop = nullptr;
    static inline std::vector<std::string> given;

    static void Install(long nCalls, std::stop_source* pStopInstead = nullptr) {
        nGood = nCalls;
        pStop = pStopInstead;
        given.clear();
        sys::calls().getdents64 = &Call;
    }
    static ssize_t Call(int fd, void* buffer, size_t nBytes) {
        if (nGood-- <= 0) {
            if (!pStop) {
                errno = EIO;
                return -1;
            }
            pStop->request_stop();
        }
        const ssize_t nFilled = ::getdents64(fd, buffer, nBytes);
        for (ssize_t at = 0; at < nFilled;) {
            const auto* entry = reinterpret_cast<const dirent64*>(static_cast<char*>(buffer) + at);
            given.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
        return nFilled;
    }
};

// A listing whose next read fails part-way keeps what it read before, reports the break, and the
// scan gives exactly those files.
// A directory large enough for the set to be keyed on several threads, with many names that
// equal earlier ones under the fold: the set, its order and the left-out files are those of
// keeping, in listing order, each name whose fold is new.
TEST(Scan, ALargeDirectoryOfCaseVariantsIsKeyedAsOneNameAfterAnother) {
    TempDir dir;
    constexpr int kFiles = 40000;
    for (int i = 0; i < kFiles; ++i) {
        const int k = i % 3 == 2 ? i / 5 : i;  // every third names an earlier one again
        std::string name = (k % 4 == 0   ? "\xc3\xa9t\xc3\xa9-"
                            : k % 4 == 1 ? "caf\xe9-"
                                         : "img-") +
                           std::to_string(k) + (i == k ? "" : "-");
        if (i != k) {
            name.pop_back();
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (k % 4 == 0) name.replace(0, 2, "\xc3\x89");  // É: the fold of é
        }
        const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) continue;  // the same bytes twice: one file
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    // The reference, from the listing itself: the first of each fold is kept.
    std::vector<std::string> kept;
    std::vector<std::pair<std::string, std::string>> leftOutExpected;
    std::map<std::string, std::string> firstOf;
    for (const std::string& n : ListingOrder(dir.path())) {
        if (n[0] == '.') continue;
        const auto [at, bNew] = firstOf.emplace(FoldName(n), n);
        if (bNew)
            kept.push_back(n);
        else
            leftOutExpected.emplace_back(n, at->second);
    }
    ASSERT_GT(leftOutExpected.size(), std::size_t{kFiles / 10});

    std::vector<LeftOutFile> leftOut;
    FileSetPtr set = ScanDirectory(dir.path(), {}, nullptr, &leftOut);
    ASSERT_TRUE(set);
    std::vector<std::string> names;
    for (const clsFile* r : *set) names.emplace_back(r->FileName);
    EXPECT_EQ(names, kept);
    std::vector<std::pair<std::string, std::string>> reported;
    for (const LeftOutFile& f : leftOut) reported.emplace_back(f.File.FileName, f.KeptName);
    EXPECT_EQ(reported, leftOutExpected);
    std::size_t nWrong = 0;
    for (const auto& [n, k] : leftOutExpected)
        if (set->keyPosition(n) == 0 || set->item(set->keyPosition(n))->FileName != k) ++nWrong;
    EXPECT_EQ(nWrong, 0u);

    // What is copied out of the scan stands on its own once the scan is gone.
    const clsFile copy = *set->item(set->count());
    set.reset();
    EXPECT_EQ(copy.FileName, kept.back());
    EXPECT_EQ(FullPath(copy), dir / kept.back());
    EXPECT_EQ(FullPath(leftOut.back().File), dir / leftOutExpected.back().first);
}

// A listing whose next-entry read fails part-way keeps what it read before, reports the break,
// and the scan gives exactly those files.
TEST(Scan, AListingThatBreaksOffKeepsWhatCameBefore) {
    TempDir dir;
    for (const char* name : {"a", "b", "c", "d", "e"}) WriteFile(dir / name, 1);
    for (long nGood : {0L, 1L}) {  // nothing read; all read, then the read for more fails
        SysCallFaults restore;
        CountedListing::Install(nGood);
        std::map<std::string, std::int64_t> seen;
        const platform::ListEnd end = platform::ListPlainFileBatches(
            FixPath(dir.path()), [&](std::span<const platform::PlainFile> batch) {
                for (const platform::PlainFile& f : batch) seen[std::string(f.name)] = f.size;
            });
        EXPECT_EQ(end, platform::ListEnd::NextFailed) << nGood;
        std::map<std::string, std::int64_t> before;
        for (const std::string& name : CountedListing::given)
            if (name[0] != '.') before[name] = 1;
        EXPECT_EQ(seen, before) << nGood;
        EXPECT_EQ(before.size(), nGood == 0 ? 0u : 5u);

        CountedListing::Install(nGood);
        const FileSetPtr set = ScanDirectory(dir.path());
        ASSERT_TRUE(set) << nGood;
        EXPECT_EQ(Contents(*set), before) << nGood;
    }
    // The real table is back: the whole directory lists again.
    EXPECT_EQ(ScanDirectory(dir.path())->count(), 5u);
}

namespace {

struct Listed {
    std::string name;
    std::int64_t size;
    FileIdentity identity;
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& f, std::ostream* os) {
    *os << f.name << " (" << f.size << ")";
}

// What the plain-file rules make of the given names, in their order, one stat each (links
// followed): the serial reference for the listing.
std::vector<Listed> PlainOf(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<Listed> out;
    for (const std::string& name : names) {
        struct stat st;
        if (name[0] == '.' || stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        out.push_back({name, st.st_size,
                       platform::IdentityFrom(static_cast<std::uint64_t>(st.st_dev),
                                              static_cast<std::uint64_t>(st.st_ino))});
    }
    return out;
}

// The plain files a listing passes on, checking what it says of each batch on the way.
std::vector<Listed> ListAllInBatches(const std::string& dir, platform::ListEnd& end,
                                     std::stop_token stop = {},
                                     platform::ListProgress* pProgress = nullptr) {
    std::vector<Listed> out;
    std::size_t nListedBefore = 0;
    end = platform::ListPlainFileBatches(
        dir,
        [&](std::span<const platform::PlainFile> batch) {
            EXPECT_FALSE(batch.empty());
            for (const platform::PlainFile& f : batch) {
                out.push_back({std::string(f.name), f.size, f.identity});
                EXPECT_EQ(f.listed, batch.front().listed);
            }
            // Counts what was listed up to this batch: at least every file passed on so far.
            EXPECT_GE(batch.front().listed, out.size());
            EXPECT_GT(batch.front().listed, nListedBefore);
            nListedBefore = batch.front().listed;
        },
        stop, pProgress);
    return out;
}


}  // namespace

// A listing of many batches, examined on every usable core while it is read, gives the plain files
// exactly as a serial readdir and stat do, in the same order: every kind of entry mixed among the
// files, links taking their target's size. A read that fails after some batches keeps every file
// those batches held; a stop during the listing gives Stopped.
TEST(Scan, AListingOfManyBatchesMatchesASerialListing) {
    TempDir dir;
    constexpr int kFiles = 50000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::string("file-").append(std::to_string(i));
        switch (i % 1000) {
            case 1:
                fs::create_directory(dir / name);
                break;
            case 2:
                WriteFile(dir / ("." + name), 1);
                break;
            case 3:
                fs::create_symlink(dir / "file-0", dir / name);
                break;
            case 4:
                fs::create_symlink(dir / "nowhere", dir / name);
                break;
            case 5:
                ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
                break;
            case 6:
                fs::create_directory_symlink(dir / "file-1", dir / name);
                break;
            default: {
                const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY, 0600);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(ftruncate(fd, i % 1009 + (i % 7 == 0 ? std::int64_t{1} << 33 : 0)), 0);
                close(fd);
            }
        }
    }
    const std::vector<Listed> reference = PlainOf(dir.path(), ListingOrder(dir.path()));
    ASSERT_GT(reference.size(), std::size_t{kFiles} * 99 / 100);

    platform::ListEnd end{};
    platform::ListProgress progress;
    EXPECT_EQ(ListAllInBatches(dir.path(), end, {}, &progress), reference);
    EXPECT_EQ(end, platform::ListEnd::Complete);
    // The candidates are the files and every link, the dangling and the directory ones too;
    // each was examined.
    EXPECT_EQ(progress.listed.load(), reference.size() + kFiles / 1000 * 2);
    EXPECT_EQ(progress.examined.load(), progress.listed.load());

    for (long nGood : {1L, 3L, 10L}) {
        SCOPED_TRACE(nGood);
        SysCallFaults restore;
        CountedListing::Install(nGood);
        const std::vector<Listed> kept = ListAllInBatches(dir.path(), end, {}, nullptr);
        EXPECT_EQ(end, platform::ListEnd::NextFailed);
        EXPECT_EQ(kept, PlainOf(dir.path(), CountedListing::given));
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LT(kept.size(), reference.size());
    }
    {
        SysCallFaults restore;
        std::stop_source stop;
        CountedListing::Install(3, &stop);
        (void)ListAllInBatches(dir.path(), end, stop.get_token(), nullptr);
        EXPECT_EQ(end, platform::ListEnd::Stopped);
    }

    // What a batch's callback throws ends the listing and reaches the caller.
    int nBatches = 0;
    EXPECT_THROW((void)platform::ListPlainFileBatches(dir.path(),
                                                      [&](std::span<const platform::PlainFile>) {
                                                          if (++nBatches == 2)
                                                              throw std::runtime_error("enough");
                                                      }),
                 std::runtime_error);
    EXPECT_EQ(nBatches, 2);
    EXPECT_EQ(platform::ListPlainFileBatches(dir / "missing", [](auto) {}),
              platform::ListEnd::OpenFailed);
}

TEST(Scan, AStopGivesNoSetAndTheProgressCountsWhatWasRead) {
    TempDir dir;
    for (int i = 0; i < 3000; ++i) WriteFile(dir / std::string("f").append(std::to_string(i)), 1);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(ScanDirectory(dir.path(), stopped.get_token()));

    platform::ListProgress progress;
    const FileSetPtr set = ScanDirectory(dir.path(), std::stop_source().get_token(), &progress);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count(), 3000u);
    // Counted in steps while it runs; exact at the end.
    EXPECT_EQ(progress.listed.load(), 3000u);
    EXPECT_EQ(progress.examined.load(), 3000u);
}

// The chooser's tree lists subdirectories from the listing's own entry types; only links (and
// entries of unknown type) are looked at further.
TEST(Platform, SubdirectoryNamesComeFromTheListing) {
    TempDir dir;
    fs::create_directory(dir / "plain-dir");
    fs::create_directory(dir / ".hidden-dir");
    fs::create_directory(dir / "dir-\xFF-name");
    fs::create_directory_symlink(dir / "plain-dir", dir / "link-to-dir");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    WriteFile(dir / "file", 1);
    fs::create_symlink(dir / "file", dir / "link-to-file");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

    std::vector<std::string> names;
    ASSERT_FALSE(platform::ListSubdirectoryNames(dir.path(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir-\xFF-name", "link-to-dir", "plain-dir"}));

    EXPECT_EQ(platform::ListSubdirectoryNames(dir / "missing", names),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::ListSubdirectoryNames(dir / "file", names), std::errc::not_a_directory);
}

// Pools are sized by the processors this process may use, not by the machine's count.
TEST(Platform, UsableCoresFollowTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::UsableCores(), static_cast<unsigned>(CPU_COUNT(&all)));

    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned nOne = platform::UsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(nOne, 1u);
}

// A share whose every stat takes a while, as over a network: a directory of a few hundred files,
// too few for threads on a local disk, has its stats run side by side, and the scan is whole.
struct SlowStat {
    static inline std::atomic<int> nInFlight{0};
    static inline std::atomic<int> nMostAtOnce{0};
    static int Call(int dirFd, const char* name, struct stat* st, int flags) {
        const int now = ++nInFlight;
        for (int most = nMostAtOnce; now > most && !nMostAtOnce.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int rc = ::fstatat(dirFd, name, st, flags);
        --nInFlight;
        return rc;
    }
};

TEST(Scan, TheStatsOfASlowShareRunSideBySide) {
    if (platform::UsableCores() < 2) GTEST_SKIP() << "one processor: nothing can run side by side";
    TempDir dir;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        std::string sName(1, 'f');
        sName += std::to_string(i);
        WriteFile(dir / sName, static_cast<std::size_t>(i % 7));
    }
    SysCallFaults restore;
    SlowStat::nMostAtOnce = 0;
    sys::calls().fstatat = &SlowStat::Call;
    const FileSetPtr set = ScanDirectory(dir.path());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count(), std::size_t{kFiles});
    for (const clsFile* r : *set)
        EXPECT_EQ(r->FileSize, std::stoi(std::string(r->FileName.view().substr(1))) % 7);
    EXPECT_GE(SlowStat::nMostAtOnce.load(), 2);
}
