// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace pairsift::bench {

// Makes the directories of test files that the benchmarks scan: flat ones, trees and one very deep
// chain, with a changed counterpart for the flat and tree kinds. Names and sizes are computed from
// a file's number alone, so a fixture and its counterpart agree file by file without either being
// read. A fixture is built in an emptied directory and marked by a .done file only at the end;
// later calls find the mark and return the path at once. File 8, for example, is
// report-0000008.pdf.
std::string FixtureName(std::size_t i) {
    static const char* const kPrefixes[] = {"IMG_2024", "report-",         "invoice_2025_", "DSC",
                                            "Notes ",   "backup-copy-of-", "track"};
    static const char* const kExtensions[] = {".jpg",  ".pdf",  ".txt",   ".JPG",
                                              ".docx", ".flac", ".tar.gz"};
    char number[24];
    std::snprintf(number, sizeof number, "%07zu", i);
    return std::string(kPrefixes[i % 7]) + number + kExtensions[(i / 7) % 7];
}

namespace {

// A fixture once made is marked by an empty file beside it, NAME.done, so later runs reuse it.
std::filesystem::path DoneMark(const std::string& sBase, const std::string& sName) {
    // The mark lies beside the directory, not in it, so a scan of the fixture does not count it.
    return std::filesystem::path(sBase) / (sName + ".done");
}
void MarkDone(const std::filesystem::path& done) {
    // Opening for writing is enough to create the empty file. A failure is passed over: the
    // fixture is still usable, and the next call makes it again.
    std::FILE* mark = std::fopen(done.c_str(), "w");
    if (mark) std::fclose(mark);
}

// Spreads sizes over 0 to 1048575 bytes: file 0 gets 0, file 1 gets 489905, file 2 gets 979810 and
// file 3 wraps round to 421139. The multiplier is odd, so 1048576 files in a row all differ in
// size.
off_t FixtureSize(std::size_t i) {
    return static_cast<off_t>((i * 2654435761u) % (1u << 20));
}

// Makes (once) sBase/sName with nFiles files named and sized by nameOf and sizeOf.
std::string MakeDirectory(const std::string& sBase, const std::string& sName, std::size_t nFiles,
                          const std::function<std::string(std::size_t)>& nameOf,
                          const std::function<off_t(std::size_t)>& sizeOf) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(sBase) / sName;
    const fs::path done = DoneMark(sBase, sName);
    if (fs::exists(done)) return dir.string();

    std::fprintf(stderr, "making %zu files in %s ...\n", nFiles, dir.c_str());
    // A directory without its mark may be incomplete or hold other files, so it is rebuilt from
    // nothing.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (std::size_t i = 0; i < nFiles; ++i) {
        const std::string path = (dir / nameOf(i)).string();
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
        // Sparse sizes: the scan reads lengths, never contents, so no data need be written.
        const int rc = ftruncate(fd, sizeOf(i));
        close(fd);
        if (rc != 0) throw std::system_error(errno, std::generic_category(), path);
    }
    MarkDone(done);
    return dir.string();
}

}  // namespace

// Returns the reason why nFiles more files would not fit, or an empty string when they do. For a
// million files it wants 2,000,000 free inodes and 2.256 GB.
std::string NoRoomFor(const std::string& sBase, std::size_t nFiles) {
    namespace fs = std::filesystem;
    // statvfs needs an existing path, so the base is created even if the answer is then no.
    fs::create_directories(sBase);
    struct statvfs vfs;
    if (statvfs(sBase.c_str(), &vfs) != 0) return "cannot read the free room of " + sBase;
    // Left free after the fixture: a million inodes and 2 GB, for the other programs of the
    // machine.
    constexpr std::size_t kSpareInodes = 1000000;
    constexpr double kSpareBytes = 2e9;
    // A directory entry of a fixture name and its share of an inode's blocks, generously.
    constexpr double kBytesPerFile = 256;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Doubles keep the
    // product from overflowing.
    const double freeBytes = double(vfs.f_bavail) * double(vfs.f_frsize);
    // A file system without a count of inodes (some report 0) is limited by its blocks alone.
    if (vfs.f_files != 0 && vfs.f_favail < nFiles + kSpareInodes)
        return std::to_string(vfs.f_favail) + " free inodes in " + sBase + ", " +
               std::to_string(nFiles + kSpareInodes) + " wanted";
    if (freeBytes < double(nFiles) * kBytesPerFile + kSpareBytes)
        return "too little free room in " + sBase;
    return {};
}

// The name must be spelled as in MakeFixture, or a finished fixture would not be found.
bool FixtureMade(const std::string& sBase, std::size_t nFiles) {
    return std::filesystem::exists(DoneMark(sBase, "files-" + std::to_string(nFiles)));
}

// Tied in the same way to the name used by MakeComparedFixture.
bool ComparedFixtureMade(const std::string& sBase, std::size_t nFiles) {
    return std::filesystem::exists(DoneMark(sBase, "compared-" + std::to_string(nFiles)));
}

std::string MakeFixture(const std::string& sBase, std::size_t nFiles) {
    return MakeDirectory(sBase, "files-" + std::to_string(nFiles), nFiles, FixtureName,
                         FixtureSize);
}

// Makes the other side of MakeFixture for the same nFiles, with differences set by the file's
// number: every third name in upper case, every seventh with a suffix, every fifth size one byte
// larger. File 15 is report-0000015.txt with 8543 bytes there, and REPORT-0000015.TXT with 8544
// bytes here.
std::string MakeComparedFixture(const std::string& sBase, std::size_t nFiles) {
    auto nameOf = [](std::size_t i) {
        std::string name = FixtureName(i);
        if (i % 3 == 0)
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Added after the change of case, so the suffix stays in lower case, and the name matches
        // none on the other side even when case is ignored.
        if (i % 7 == 0) name += ".elsewhere";
        return name;
    };
    auto sizeOf = [](std::size_t i) { return FixtureSize(i) + (i % 5 == 0 ? 1 : 0); };
    return MakeDirectory(sBase, "compared-" + std::to_string(nFiles), nFiles, nameOf, sizeOf);
}

namespace {

// Makes (once) sBase/sName as a tree: folder f at folderOf(f), holding nPerFolder files named and
// sized by nameOf and sizeOf of the file's number in the whole tree. Eight threads make it.
std::string MakeTree(const std::string& sBase, const std::string& sName, std::size_t nFolders,
                     std::size_t nPerFolder,
                     const std::function<std::string(std::size_t)>& folderOf,
                     const std::function<std::string(std::size_t)>& nameOf,
                     const std::function<off_t(std::size_t)>& sizeOf) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(sBase) / sName;
    const fs::path done = DoneMark(sBase, sName);
    if (fs::exists(done)) return root.string();
    std::fprintf(stderr, "making %zu files in %zu folders in %s ...\n", nFolders * nPerFolder,
                 nFolders, root.c_str());
    fs::remove_all(root);
    fs::create_directories(root);
    // Shared by the threads: next hands out folder numbers, and error keeps the last errno that
    // one of them stored.
    std::atomic<std::size_t> next{0};
    std::atomic<int> error{0};
    const auto work = [&] {
        // The increment is atomic, so a folder goes to exactly one thread, and a thread stops once
        // its number reaches nFolders.
        for (std::size_t f; (f = next++) < nFolders;) {
            const fs::path dir = root / folderOf(f);
            std::error_code ec;
            // Two threads may create the same parent at once, which create_directories accepts.
            // Its error is not looked at here, as opening a file in the folder then fails and is
            // recorded.
            fs::create_directories(dir, ec);
            for (std::size_t k = 0; k < nPerFolder; ++k) {
                // The number depends on the folder and not on the thread, so the tree comes out
                // the same on each build: with 10 files a folder, file 3 of folder 2 is number 23.
                const std::size_t i = f * nPerFolder + k;
                const std::string path = (dir / nameOf(i)).string();
                const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                // A failed open skips ftruncate, and errno is read before close can change it. The
                // thread carries on, and the error is raised once all have ended.
                if (fd < 0 || ftruncate(fd, sizeOf(i)) != 0) error = errno;
                if (fd >= 0) close(fd);
            }
        }
    };
    {
        // The jthreads join when this scope closes, so error is read, and the mark set, only after
        // the last file is done.
        std::vector<std::jthread> pool;
        for (int t = 0; t < 8; ++t) pool.emplace_back(work);
    }
    // Thrown before MarkDone, so a tree with a failed file is made anew by the next call.
    if (error != 0) throw std::system_error(error, std::generic_category(), root.string());
    MarkDone(done);
    return root.string();
}

// Puts a hundred folders under each parent: folder 1234 is y012/m01234. The number of the folder
// is not reset within a parent, so the lower names are unique in the whole tree.
std::string TreeFolder(std::size_t f, bool bUpper) {
    char name[32];
    std::snprintf(name, sizeof name, bUpper ? "Y%03zu/M%05zu" : "y%03zu/m%05zu", f / 100, f);
    return name;
}

std::string TreeName(const std::string& sPrefix, std::size_t nFolders, std::size_t nPerFolder) {
    return sPrefix + std::to_string(nFolders) + "x" + std::to_string(nPerFolder);
}

}  // namespace

std::string MakeTreeFixture(const std::string& sBase, std::size_t nFolders,
                            std::size_t nPerFolder) {
    return MakeTree(
        sBase, TreeName("tree-", nFolders, nPerFolder), nFolders, nPerFolder,
        [](std::size_t f) { return TreeFolder(f, false); }, FixtureName, FixtureSize);
}

// Applies the changes of MakeComparedFixture to the tree, counting files through all folders, and
// also writes every fourth folder path in upper case. Folders 100 and 101 thus become Y001/M00100
// and y001/m00101, whose parents are two directories where case counts.
std::string MakeComparedTreeFixture(const std::string& sBase, std::size_t nFolders,
                                    std::size_t nPerFolder) {
    auto nameOf = [](std::size_t i) {
        std::string name = FixtureName(i);
        if (i % 3 == 0)
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (i % 7 == 0) name += ".elsewhere";
        return name;
    };
    auto sizeOf = [](std::size_t i) { return FixtureSize(i) + (i % 5 == 0 ? 1 : 0); };
    return MakeTree(
        sBase, TreeName("compared-tree-", nFolders, nPerFolder), nFolders, nPerFolder,
        [](std::size_t f) { return TreeFolder(f, f % 4 == 0); }, nameOf, sizeOf);
}

std::string MakeDeepFixture(const std::string& sBase, std::size_t nDepth) {
    namespace fs = std::filesystem;
    const std::string sName = "deep-" + std::to_string(nDepth);
    const fs::path root = fs::path(sBase) / sName;
    const fs::path done = DoneMark(sBase, sName);
    if (fs::exists(done)) return root.string();
    fs::remove_all(root);
    fs::create_directories(root);
    // Down by descriptors: the path soon passes what one call takes.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each level gets one file and one folder, and the folder becomes the next level. Depth 3
    // gives a file.txt in the root, in folder-0 and in folder-1, with folder-2 left empty at the
    // bottom.
    for (std::size_t d = 0; d < nDepth && fd >= 0; ++d) {
        const std::string folder = "folder-" + std::to_string(d);
        close(openat(fd, "file.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        mkdirat(fd, folder.c_str(), 0755);
        // Opened relative to its parent, which may be closed only afterwards; so at most two
        // levels are open at a time, however deep the chain.
        const int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    // A level that could not be opened ends the loop with a negative fd, and the throw keeps the
    // short chain from being marked as done.
    if (fd < 0) throw std::system_error(errno, std::generic_category(), root.string());
    close(fd);
    MarkDone(done);
    return root.string();
}

}  // namespace pairsift::bench
