// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk against the raw limit of walking the same tree: getdents64 and one fstatat per
// entry, directories taken from one shared queue by the same number of threads, nothing kept.
//   pairsift_tree_bench make DIR [FOLDERS FILES]   a tree of empty files (default 10000 x 100)
//   pairsift_tree_bench run DIR [THREADS [ROUNDS]] best and median of each, warm cache
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "core/tree_walk.h"

namespace {

// The raw walk: relative paths in a shared stack, each directory opened below the root.
std::size_t RawWalk(int rootFd, unsigned nThreads) {
    std::mutex mutex;
    std::condition_variable wake;
    // Opening "." through openat gives a new descriptor with its own read position, so the same
    // rootFd serves every round from the start of the listing.
    std::vector<std::string> queue{"."};
    // Counts directories waiting in the queue plus those a thread is reading; at 0 nothing can add
    // more work and all threads may leave.
    std::size_t outstanding = 1;
    std::atomic<std::size_t> nFiles{0};
    auto work = [&] {
        // One buffer of 65536 bytes per thread, reused for each directory it reads.
        std::vector<char> buffer(1 << 16);
        for (;;) {
            std::string path;
            {
                std::unique_lock lock(mutex);
                // A thread that finds the queue empty sleeps while others still read, as they may
                // find subdirectories. Waking with the queue still empty therefore means the walk
                // is over.
                wake.wait(lock, [&] { return outstanding == 0 || !queue.empty(); });
                if (queue.empty()) return;
                path = std::move(queue.back());
                queue.pop_back();
            }
            // Subdirectories and files are gathered without the lock, which is taken once per
            // directory to publish them.
            std::vector<std::string> found;
            std::size_t n = 0;
            const int fd = openat(rootFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                for (;;) {
                    const long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
                    if (got <= 0) break;
                    for (long at = 0; at < got;) {
                        const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
                        at += e->d_reclen;
                        // Leaves out . and .., which would make the walk loop, and every other
                        // name that begins with a dot.
                        if (e->d_name[0] == '.') continue;
                        // The type from the listing is enough to queue a directory, so only the
                        // other entries cost a stat.
                        if (e->d_type == DT_DIR) {
                            found.push_back(path + "/" + e->d_name);
                            continue;
                        }
                        struct stat st;
                        if (fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) ++n;
                    }
                }
                close(fd);
            }
            nFiles += n;
            std::lock_guard lock(mutex);
            // Add first, then take off this directory: the last one with two children goes from 1
            // to 3 to 2. The other order would pass through 0 while work remains.
            outstanding += found.size();
            for (std::string& f : found) queue.push_back(std::move(f));
            // Wakes the sleepers for new directories or for the end; a directory without children
            // that isn't the last changes nothing for them.
            if (--outstanding == 0 || !found.empty()) wake.notify_all();
        }
    };
    std::vector<std::jthread> pool;
    // The calling thread is one of nThreads, so the pool holds one fewer; with 0 or 1 it walks
    // alone.
    for (unsigned t = 1; t < nThreads; ++t) pool.emplace_back(work);
    work();
    // Joins the pool, so that every thread has added its files before the count is read.
    pool.clear();
    return nFiles;
}

// Fills root with folders d0, d1 and so on, each with the same number of empty files. Existing
// folders and files are kept, as the result of mkdir isn't checked and the files are opened
// without truncation.
void Make(const std::string& root, int nFolders, int nFiles) {
    mkdir(root.c_str(), 0755);
    std::atomic<int> next{0};
    auto work = [&] {
        // Each thread claims the next folder number, so none is made twice. With 3 folders, 0, 1
        // and 2 are claimed and a thread that draws 3 or more stops.
        for (int d; (d = next++) < nFolders;) {
            const std::string dir = root + "/d" + std::to_string(d);
            mkdir(dir.c_str(), 0755);
            // The folder is opened once and its files are created by short name, without resolving
            // the whole path for each.
            const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            for (int f = 0; f < nFiles; ++f) {
                const std::string name = "file-" + std::to_string(f) + ".dat";
                close(openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644));
            }
            close(fd);
        }
    };
    std::vector<std::jthread> pool;
    // The pool is destroyed first on return, which joins the threads while next and work still
    // exist.
    for (int t = 0; t < 8; ++t) pool.emplace_back(work);
}

// Returns the milliseconds of each round in ascending order, so the first is the best; a caller
// that reads it needs at least one round.
template <typename F>
std::vector<double> Time(int nRounds, F&& f) {
    std::vector<double> ms;
    for (int r = 0; r < nRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make|run DIR ...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string root = argv[2];
    if (mode == "make") {
        Make(root, argc > 3 ? std::atoi(argv[3]) : 10000, argc > 4 ? std::atoi(argv[4]) : 100);
        return 0;
    }
    const unsigned nThreads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3]))
                                       : pairsift::platform::UsableCores();
    const int nRounds = argc > 4 ? std::atoi(argv[4]) : 7;
    // Opened once, outside the timing, and shared by all the raw walks.
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (rootFd < 0) {
        std::perror(root.c_str());
        return 1;
    }
    std::size_t nRaw = 0;
    std::size_t nWalk = 0;
    RawWalk(rootFd, nThreads);  // warm the cache
    // Alternate the two, so that neither gets the quieter moments of the machine.
    std::vector<double> raw;
    std::vector<double> walk;
    for (int r = 0; r < nRounds; ++r) {
        raw.push_back(Time(1, [&] { nRaw = RawWalk(rootFd, nThreads); })[0]);
        walk.push_back(Time(1, [&] {
            const pairsift::tree::TreeWalk w = pairsift::tree::WalkTree(root, {}, nullptr, nThreads);
            // Reset each round, so that it holds one walk's files and not the sum of all rounds.
            nWalk = 0;
            for (const auto& d : w.directories) nWalk += d.files.size();
        })[0]);
    }
    // Sorting puts the best at index 0 and the median at size / 2: index 3 of 7 rounds, or the
    // upper of the two middle values when the count is even.
    std::sort(raw.begin(), raw.end());
    std::sort(walk.begin(), walk.end());
    const double rawMedian = raw[raw.size() / 2];
    const double walkMedian = walk[walk.size() / 2];
    std::printf("threads %u, files raw %zu walk %zu\n", nThreads, nRaw, nWalk);
    std::printf("raw  best %.1f ms median %.1f ms\n", raw[0], rawMedian);
    std::printf("walk best %.1f ms median %.1f ms\n", walk[0], walkMedian);
    // Above 1 the tree walk is the slower one: medians of 60 and 50 ms give 1.20.
    std::printf("ratio of medians %.2f, of bests %.2f\n", walkMedian / rawMedian, walk[0] / raw[0]);
    close(rootFd);
    // The times compare like with like only if both walks found the same number of files, so a
    // difference makes the run fail.
    return nRaw == nWalk ? 0 : 1;
}
