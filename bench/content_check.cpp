// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/content_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "actions/delete_files.h"
#include "actions/same_content.h"
#include "bench/measure.h"
#include "core/classify.h"
#include "core/scan.h"

// Times a byte-for-byte check of file pairs beside two yardsticks, and a delete that includes such
// a check. Pairs of identical files are made under the base directory once and recognised later by
// a mark beside them. Every pair then goes through CompareContents, through a plain
// read-and-memcmp loop in this process and through a cmp process of its own, while hard links to
// the originals are scanned, classified and deleted. All of them report into one result, whose
// bAllEqual stays false after the first mismatch.
extern char** environ;

namespace pairsift::bench {
namespace {

namespace fs = std::filesystem;

// Creates or empties the file and hands over the data in a single write; a count short of the full
// size is a failure, so no truncated file becomes half of a pair.
void WriteWhole(const std::string& sPath, const std::string& sData) {
    const int fd = ::open(sPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), sPath);
    const bool bOk = ::write(fd, sData.data(), sData.size()) == ssize_t(sData.size());
    ::close(fd);
    if (!bOk) throw std::system_error(errno, std::generic_category(), sPath);
}

// Whether the files hold the same bytes: both read in turn, block by block, and compared with
// memcmp. No check of sizes first: the pairs the bench compares are all of one size.
bool ReadAndCompare(const std::string& a, const std::string& b, std::vector<char>& bufferA,
                    std::vector<char>& bufferB) {
    const int fdA = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdA < 0) throw std::system_error(errno, std::generic_category(), a);
    const int fdB = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdB < 0) {
        ::close(fdA);
        throw std::system_error(errno, std::generic_category(), b);
    }
    bool bEqual = true;
    for (;;) {
        // Equal counts move both descriptors on alike, so the blocks compared lie at the same
        // offset. With buffers of 262144 bytes, files of 600000 bytes are read as 262144, 262144
        // and 75712 bytes, then 0.
        const ssize_t nA = ::read(fdA, bufferA.data(), bufferA.size());
        const ssize_t nB = ::read(fdB, bufferB.data(), bufferB.size());
        // The order of the tests matters: a failed read gives -1, which as a size_t would be a
        // huge length, so memcmp is reached only with equal counts that are not negative. A read
        // error counts as unequal instead of throwing.
        if (nA != nB || nA < 0 || std::memcmp(bufferA.data(), bufferB.data(), std::size_t(nA))) {
            bEqual = false;
            break;
        }
        if (nA == 0) break;
    }
    ::close(fdA);
    ::close(fdB);
    return bEqual;
}

bool CmpSaysEqual(const std::string& a, const std::string& b) {
    const char* argv[] = {"cmp", "-s", a.c_str(), b.c_str(), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "cmp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot run cmp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // cmp exits with 0 for equal files, 1 for different ones and a higher code for trouble; only 0
    // counts as equal, and a cmp ended by a signal does not.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ContentCheckResult MeasureContentCheck(const std::string& sBase, std::size_t nPairs,
                                       std::size_t nBytes, int runs) {
    // Count and size are both in the name, so 1000 pairs of 4096 bytes live in content-1000x4096
    // and another shape gets a fixture of its own.
    const std::string sTag = "content-" + std::to_string(nPairs) + "x" + std::to_string(nBytes);
    const fs::path orig = fs::path(sBase) / sTag / "orig";
    const fs::path copy = fs::path(sBase) / sTag / "copy";
    const fs::path done = fs::path(sBase) / (sTag + ".done");
    auto name = [](std::size_t i) {
        char s[32];
        std::snprintf(s, sizeof s, "photo-%06zu.jpg", i);
        return std::string(s);
    };
    if (!fs::exists(done)) {
        std::fprintf(stderr, "making %zu pairs of %zu-byte files in %s ...\n", nPairs, nBytes,
                     (fs::path(sBase) / sTag).c_str());
        // Without the mark the directory may be half made by an interrupted run, so it is cleared
        // first.
        fs::remove_all(fs::path(sBase) / sTag);
        fs::create_directories(orig);
        fs::create_directories(copy);
        std::string sData(nBytes, '\0');
        for (std::size_t i = 0; i < nPairs; ++i) {
            // The k / 4096 term shifts the pattern from one 4096-byte block to the next; without
            // it the data would repeat every 256 bytes. For i = 1 the file starts with 7 and 138,
            // and byte 4096 is 8.
            for (std::size_t k = 0; k < nBytes; ++k)
                sData[k] = static_cast<char>((k * 131 + i * 7 + k / 4096) & 0xFF);
            WriteWhole((orig / name(i)).string(), sData);
            WriteWhole((copy / name(i)).string(), sData);
        }
        // Written last, so that the mark stands only for a complete fixture. If it cannot be made,
        // the next call makes the files again.
        std::FILE* mark = std::fopen(done.c_str(), "w");
        if (mark) std::fclose(mark);
    }

    ContentCheckResult result;
    result.nPairs = nPairs;
    result.bAllEqual = true;
    std::vector<std::string> a, b;
    for (std::size_t i = 0; i < nPairs; ++i) {
        a.push_back((orig / name(i)).string());
        b.push_back((copy / name(i)).string());
    }
    // &= does not short-circuit: after a mismatch the remaining pairs are still compared, so the
    // time covers the same number of calls.
    const auto ours = [&] {
        for (std::size_t i = 0; i < nPairs; ++i)
            result.bAllEqual &= CompareContents(a[i], b[i]) == ContentMatch::Equal;
    };
    const auto theirs = [&] {
        for (std::size_t i = 0; i < nPairs; ++i) result.bAllEqual &= CmpSaysEqual(a[i], b[i]);
    };
    std::vector<char> bufferA(1 << 18), bufferB(1 << 18);
    const auto reference = [&] {
        for (std::size_t i = 0; i < nPairs; ++i)
            result.bAllEqual &= ReadAndCompare(a[i], b[i], bufferA, bufferB);
    };
    ours();  // warm the cache for all alike
    // A Delete of the Same class with the check, on links to the files: they are there again for
    // the next run, and each link's copy is another file.
    const fs::path links = fs::path(sBase) / sTag / "links";
    std::vector<double> ourTimes, referenceTimes, deleteTimes, cmpTimes;
    for (int r = 0; r < runs; ++r) {
        referenceTimes.push_back(Seconds(reference));
        ourTimes.push_back(Seconds(ours));
        // Clears links that an earlier run may have left, since create_hard_link fails on an
        // existing name.
        fs::remove_all(links);
        fs::create_directories(links);
        for (std::size_t i = 0; i < nPairs; ++i) fs::create_hard_link(a[i], links / name(i));
        FileSetPtr oNew = ScanDirectory(links.string());
        FileSet oSame, oDiff;
        Evidence oEvidence;
        (void)Classify(*oNew, oSame, oDiff, *ScanDirectory(copy.string()),
                       &oEvidence);  // no stop asked
        ActionReport report;
        const DeleteMode mode{DeleteMode::Removal::Unlink, DeleteMode::SameCheck::Contents};
        // Only the delete is timed; linking, scanning and classifying are done before the clock
        // starts.
        deleteTimes.push_back(Seconds([&] { DeleteFiles(oSame, report, &oEvidence, {}, mode); }));
        // A run passes only if each link was classed as Same and then deleted; a delete that
        // skipped files would otherwise look fast.
        result.bAllEqual &= oSame.count() == nPairs && report.filesDone == nPairs;
    }
    fs::remove_all(links);
    for (int r = 0; r < runs; ++r) cmpTimes.push_back(Seconds(theirs));
    result.deleteSeconds = Median(deleteTimes);
    result.ourSeconds = Median(ourTimes);
    result.cmpSeconds = Median(cmpTimes);
    result.referenceSeconds = Median(referenceTimes);
    return result;
}

}  // namespace pairsift::bench
