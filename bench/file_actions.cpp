// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/file_actions.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "actions/action_report.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "bench/fixture.h"
#include "bench/measure.h"
#include "core/scan.h"

// Times copy, move and delete against cp, mv and rm on the same kind of files. Each public
// function prepares its files, lets pending writes drain through Settle, then times one contender
// at a time and returns the median of each side. Copies read a fixture that is kept between calls,
// while moves and deletes consume their input and so get new files before each timing. Preparation
// and scanning stay outside the timed lambdas, and a command that fails throws, so it yields no
// figure.
extern char** environ;

namespace pairsift::bench {
namespace {

namespace fs = std::filesystem;

// Runs a command with its arguments as they are: no shell, so no name can become syntax.
void Run(const std::vector<std::string>& args) {
    // The pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn has returned. The const_cast only meets the signature of posix_spawnp.
    std::vector<char*> argv;
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, and looks the command up in PATH.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    int status = 0;
    // A nonzero exit or a death by signal throws: a command that stopped early would give too
    // short a baseline.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
}

void WriteFileOf(const std::string& sPath, std::size_t nBytes, std::mt19937_64& random) {
    const int fd = open(sPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), sPath);
    // The block is at most about 1 MiB, and the + 1 keeps it from being empty for files under 8
    // bytes. For 1024 bytes it has 129 words, or 1032 bytes, of which the write below takes 1024.
    std::vector<std::uint64_t> block(std::min<std::size_t>(nBytes, 1 << 20) / 8 + 1);
    for (std::size_t nDone = 0; nDone < nBytes;) {
        // Refilled for each write, so that blocks differ within a file and from file to file. With
        // nBytes 0 the loop does not run and the file stays empty.
        for (auto& word : block) word = random();
        const std::size_t n = std::min(nBytes - nDone, block.size() * 8);
        if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            close(fd);
            throw std::system_error(errno, std::generic_category(), sPath);
        }
        nDone += n;
    }
    close(fd);
}

// A directory of nFiles files of real (not sparse) data, made once and reused.
std::string DataFixture(const std::string& sBase, const std::string& sName, std::size_t nFiles,
                        std::size_t nBytes) {
    const fs::path dir = fs::path(sBase) / sName;
    const fs::path done = fs::path(sBase) / (sName + ".done");
    // The mark is trusted as it is: the files themselves are not checked again.
    if (fs::exists(done)) return dir.string();
    std::fprintf(stderr, "making %zu files of %zu bytes in %s ...\n", nFiles, nBytes, dir.c_str());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A fixed seed gives the same data whenever a fixture of this count and size is made again.
    std::mt19937_64 random(nFiles);
    for (std::size_t i = 0; i < nFiles; ++i) {
        WriteFileOf((dir / FixtureName(i)).string(), nBytes, random);
    }
    std::FILE* mark = std::fopen(done.c_str(), "w");
    if (mark) std::fclose(mark);
    return dir.string();
}

// Fresh files for one run of a Move or a Delete, which use them up.
std::vector<std::string> MakeFiles(const std::string& sDir, std::size_t nFiles,
                                   std::size_t nBytes) {
    // Also removes what the previous contender left, so a run does not depend on how much of the
    // directory was used up.
    fs::remove_all(sDir);
    fs::create_directories(sDir);
    std::mt19937_64 random(nFiles);
    std::vector<std::string> names;
    names.reserve(nFiles);
    for (std::size_t i = 0; i < nFiles; ++i) {
        names.push_back(FixtureName(i));
        WriteFileOf(sDir + "/" + names.back(), nBytes, random);
    }
    return names;
}

// Starts each contender with nothing of the other's left to write back.
void Settle() {
    sync();
}

// What Copy's flush amounts to, and no more: syncfs(2) of the file system that holds sDir. A
// machine-wide sync would also wait for whatever else the machine has to write.
void SyncFileSystemOf(const std::string& sDir) {
    const int fd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), sDir);
    const int rc = syncfs(fd);
    // Saved before close, which may overwrite errno.
    const int nError = errno;
    close(fd);
    if (rc != 0) throw std::system_error(nError, std::generic_category(), "syncfs " + sDir);
}

ActionTiming CopyFiles(const std::string& sBase, const std::string& sName, std::size_t nFiles,
                       std::size_t nBytes, int nRuns) {
    const std::string sSource = DataFixture(sBase, sName, nFiles, nBytes);
    const std::string sTarget = sBase + "/" + sName + "-target";
    // Scanned once for all runs, because a copy leaves the source as it is.
    const FileSetPtr oFiles = ScanDirectory(sSource);
    std::vector<double> ours, baseline;
    for (int r = 0; r < nRuns; ++r) {
        // Both contenders start from an empty target; otherwise the second would be replacing
        // files instead of creating them.
        fs::remove_all(sTarget);
        fs::create_directories(sTarget);
        Settle();
        // The "/." after the source makes cp copy the contents of the directory into the target,
        // not the directory itself. The flush is inside the timing because cp alone may return
        // with data still in memory.
        baseline.push_back(Seconds([&] {
            Run({"cp", "-p", "-r", "--", sSource + "/.", sTarget});
            SyncFileSystemOf(sTarget);
        }));
        fs::remove_all(sTarget);
        fs::create_directories(sTarget);
        Settle();
        ours.push_back(Seconds([&] {
            ActionReport report;
            CopyFilesTo(*oFiles, sTarget, report);
        }));
    }
    fs::remove_all(sTarget);
    return {Median(ours), Median(baseline)};
}

}  // namespace

ActionTiming CopySmallFiles(const std::string& sBase, int nRuns) {
    // 100 << 10 is 102400 bytes a file, about 1 GB in all.
    return CopyFiles(sBase, "copy-10000x100k", 10000, 100 << 10, nRuns);
}

ActionTiming CopyLargeFiles(const std::string& sBase, int nRuns) {
    // 50 << 20 is 52428800 bytes a file, again about 1 GB, but in 20 files, so that data weighs
    // more than the work per file.
    return CopyFiles(sBase, "copy-20x50m", 20, 50 << 20, nRuns);
}

ActionTiming MoveSmallFiles(const std::string& sBase, int nRuns) {
    const std::string sSource = sBase + "/move-source", sTarget = sBase + "/move-target";
    std::vector<double> ours, baseline;
    for (int r = 0; r < nRuns; ++r) {
        // With -t the target comes first, so the file names can simply be appended after "--".
        std::vector<std::string> args = {"mv", "-t", sTarget, "--"};
        for (const std::string& sName : MakeFiles(sSource, 10000, 1024)) {
            args.push_back(sSource + "/" + sName);
        }
        fs::remove_all(sTarget);
        fs::create_directories(sTarget);
        Settle();
        baseline.push_back(Seconds([&] { Run(args); }));

        // mv has taken the first set away, so the same names and sizes are made again.
        MakeFiles(sSource, 10000, 1024);
        fs::remove_all(sTarget);
        fs::create_directories(sTarget);
        // The scan has to follow MakeFiles in each run, as the files of the last scan have been
        // moved.
        const FileSetPtr oFiles = ScanDirectory(sSource);
        Settle();
        ours.push_back(Seconds([&] {
            ActionReport report;
            MoveFilesTo(*oFiles, sTarget, report);
        }));
    }
    fs::remove_all(sSource);
    fs::remove_all(sTarget);
    return {Median(ours), Median(baseline)};
}

ActionTiming DeleteManyFiles(const std::string& sBase, int nRuns) {
    const std::string sDir = sBase + "/delete-100000";
    std::vector<double> ours, baseline;
    // Both lambdas build the directory anew, since rm -rf removes the directory itself along with
    // its files.
    const auto timeRm = [&] {
        MakeFiles(sDir, 100000, 0);
        Settle();
        baseline.push_back(Seconds([&] { Run({"rm", "-rf", "--", sDir}); }));
    };
    const auto timeOurs = [&] {
        MakeFiles(sDir, 100000, 0);
        const FileSetPtr oFiles = ScanDirectory(sDir);
        Settle();
        ours.push_back(Seconds([&] {
            ActionReport report;
            DeleteFiles(*oFiles, report);
        }));
    };
    // Each on fresh files; who goes first changes every run, so that neither always meets what
    // the other's files left in the journal and the caches.
    for (int r = 0; r < nRuns; ++r) {
        // Run 0 starts with rm, run 1 with ours, run 2 with rm again.
        if (r % 2 == 0) {
            timeRm();
            timeOurs();
        } else {
            timeOurs();
            timeRm();
        }
    }
    fs::remove_all(sDir);
    return {Median(ours), Median(baseline)};
}

}  // namespace pairsift::bench
