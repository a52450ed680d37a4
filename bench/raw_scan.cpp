// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/raw_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pairsift::bench {

namespace {

// These references read a directory with getdents64 itself and stat its entries through the open
// directory. RawScan lists and stats in turn on one thread, and RawList only counts.
// RawScanThreads splits the work: the calling thread lists into fresh buffers, passes them through
// a Handover to threads that stat the names, closes it, then helps to empty it. RawTreeWalk shares
// a stack of relative paths instead, with a count of unfinished directories telling its threads
// when to stop. In both threaded functions the workers must be joined before the shared descriptor
// is closed.
constexpr std::size_t kBufferBytes = 64 * 1024;

int OpenDirectory(const std::string& sDirectory) {
    const int fd = open(sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + sDirectory);
    return fd;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Calls onEntry(name) for each entry of the n bytes getdents64 put in buffer, . and .. left out.
template <typename OnEntry>
void ForEachEntry(const char* buffer, long n, OnEntry&& onEntry) {
    // The records differ in length, so d_reclen is the step to the next one: lengths 24 and 32 put
    // the records at 0, 24 and 56. The kernel writes whole records only, so at lands exactly on n
    // at the end.
    for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (!IsDotOrDotDot(entry->d_name)) onEntry(entry->d_name);
    }
}

// What the stats add up, kept so that the compiler cannot leave them out.
void Consume(std::int64_t total) {
    // The total is signed so that this test depends on its value; on an unsigned one it would
    // always be false and could be dropped along with the sums.
    if (total < 0) std::abort();
}

// One getdents64 call's entries.
struct Listed {
    std::unique_ptr<char[]> bytes;
    // How much of bytes the kernel filled, which may be less than was allocated.
    long n = 0;
};

// The getdents64 buffers the listing has read and the stat threads have not yet taken.
class Handover {
  public:
    // Takes ownership of the buffer and never waits for room. One waiter is woken, as one buffer
    // serves one thread.
    void Put(Listed buffer) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(buffer));
        }
        ready_.notify_one();
    }
    // Call this after the last Put. Every waiter is woken, since each has to see the end for
    // itself.
    void Close() {
        {
            const std::lock_guard lock(mutex_);
            bClosed_ = true;
        }
        ready_.notify_all();
    }
    // The next buffer; one without bytes once the listing is done and every buffer taken.
    Listed Take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || bClosed_; });
        // The queue is tested rather than bClosed_, so buffers still waiting when the listing
        // closes are handed out before the empty one that ends a thread's loop.
        if (queue_.empty()) return {};
        auto buffer = std::move(queue_.front());
        queue_.pop_front();
        return buffer;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Listed> queue_;
    bool bClosed_ = false;
};

}  // namespace

std::size_t RawScan(const std::string& sDirectory) {
    const int fd = OpenDirectory(sDirectory);
    std::vector<char> buffer(kBufferBytes);
    std::size_t statted = 0;
    std::int64_t total = 0;
    for (;;) {
        // Returns the bytes filled, 0 at the end of the directory and -1 on an error; the last two
        // both end the loop.
        const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        ForEachEntry(buffer.data(), n, [&](const char* name) {
            struct stat st;
            // The name is resolved against fd, which spares building a full path. Flags of 0
            // follow a symbolic link to its target.
            if (fstatat(fd, name, &st, 0) == 0) total += st.st_size;
            ++statted;
        });
    }
    close(fd);
    Consume(total);
    return statted;
}

std::size_t RawScanThreads(const std::string& sDirectory, unsigned nThreads) {
    const int fd = OpenDirectory(sDirectory);
    Handover handover;
    std::atomic<std::size_t> statted{0};
    std::atomic<std::int64_t> total{0};
    const auto statAll = [&] {
        // Each thread adds up on its own and touches the shared atomics once, at its end, rather
        // than for every entry.
        std::size_t nMine = 0;
        std::int64_t nBytes = 0;
        for (Listed buffer = handover.Take(); buffer.bytes; buffer = handover.Take()) {
            ForEachEntry(buffer.bytes.get(), buffer.n, [&](const char* name) {
                struct stat st;
                if (fstatat(fd, name, &st, 0) == 0) nBytes += st.st_size;
                ++nMine;
            });
        }
        statted += nMine;
        total += nBytes;
    };
    {
        // The inner scope ends by joining the pool, so no thread still uses fd or handover when fd
        // is closed and the totals are read.
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < nThreads; ++t) pool.emplace_back(statAll);
        for (;;) {
            // Each round needs a new buffer, because the last one now belongs to the queue or to a
            // thread. The bytes are left unset, as the kernel overwrites the part that is read.
            Listed buffer{std::make_unique_for_overwrite<char[]>(kBufferBytes)};
            buffer.n = syscall(SYS_getdents64, fd, buffer.bytes.get(), kBufferBytes);
            if (buffer.n <= 0) break;
            handover.Put(std::move(buffer));
        }
        // Closing has to come before statAll: otherwise the calling thread would wait in Take for
        // a buffer that only it could put.
        handover.Close();
        statAll();
    }
    close(fd);
    Consume(total);
    return statted;
}

std::size_t RawList(const std::string& sDirectory) {
    const int fd = OpenDirectory(sDirectory);
    std::vector<char> buffer(kBufferBytes);
    std::size_t listed = 0;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        ForEachEntry(buffer.data(), n, [&](const char*) { ++listed; });
    }
    close(fd);
    return listed;
}

// The raw walk: relative paths in a shared stack, each directory opened below the root.
std::size_t RawTreeWalk(const std::string& sRoot, unsigned nThreads) {
    const int rootFd = open(sRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) throw std::runtime_error("cannot open " + sRoot);
    nThreads = std::max(1u, nThreads);
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> queue{"."};
    // Directories queued or being read. An empty queue alone doesn't mean the end, since a
    // directory still being read may add more.
    std::size_t outstanding = 1;
    std::atomic<std::size_t> nFiles{0};
    auto work = [&] {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            std::string path;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return outstanding == 0 || !queue.empty(); });
                if (queue.empty()) return;
                path = std::move(queue.back());
                queue.pop_back();
            }
            std::vector<std::string> found;
            std::size_t n = 0;
            // A directory that cannot be opened adds nothing but is still counted off below, so
            // the walk can end.
            const int fd = openat(rootFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                for (;;) {
                    const long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
                    if (got <= 0) break;
                    for (long at = 0; at < got;) {
                        const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
                        at += e->d_reclen;
                        if (e->d_name[0] == '.') continue;
                        if (e->d_type == DT_DIR) {
                            // Paths grow from the root's ".", as in "./a" and then "./a/b", and
                            // openat resolves them against rootFd.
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
            // The children are added before this directory is counted off, so the count cannot
            // touch 0 early: a root with three subdirectories goes from 1 to 4, then to 3.
            outstanding += found.size();
            for (std::string& f : found) queue.push_back(std::move(f));
            if (--outstanding == 0 || !found.empty()) wake.notify_all();
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < nThreads; ++t) pool.emplace_back(work);
    work();
    // Joins the threads before rootFd is closed and the count is returned.
    pool.clear();
    close(rootFd);
    return nFiles;
}

}  // namespace pairsift::bench
