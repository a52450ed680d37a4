// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX listing: getdents64 for the names, in batches, and one fstatat per candidate for its type
// and size, on other threads while the listing goes on.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "core/sys_calls.h"

namespace pairsift::platform {

namespace {

FileIdentity IdentityFrom(const struct stat& st) {
    return platform::IdentityFrom(static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino));
}

// Closes a descriptor on every way out.
struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

// Closes the directory stream on every way out.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

// What a stat told of one candidate.
struct Examined {
    static constexpr std::int64_t kNotPlain = -1;
    std::int64_t size = kNotPlain;  // kNotPlain for anything but a plain file
    FileIdentity identity = 0;
    bool plain() const { return size != kNotPlain; }
};

// Decides whether one listed entry is a plain file, and reads its length and identity.
Examined Examine(int dirFd, const char* name, unsigned char type) {
    Examined e;
    struct stat st;
    if (sys::calls().fstatat(dirFd, name, &st, 0) == 0) {
        if (S_ISREG(st.st_mode)) {  // not a directory, device, FIFO, socket or link to one
            e.size = static_cast<std::int64_t>(st.st_size);
            e.identity = IdentityFrom(st);
        }
    } else if (type == DT_REG) {
        // A regular file whose length cannot be read is kept with size 0; a dangling link, or an
        // entry of unknown kind that cannot be examined, is not.
        e.size = 0;
    }
    return e;
}

// How often, in entries, a loop looks at its stop token and publishes its progress.
constexpr std::size_t kCheckEvery = 1024;

// What one getdents64 call fills: one batch of the listing. Small enough that the stats start soon
// after the listing does and spread evenly, large enough that handing a batch over costs nothing
// beside its stats.
constexpr std::size_t kBatchBytes = 64 * 1024;
// The first read, and every read on a slow share, takes less: the first stats tell whether the
// share is slow, and there the batches must be small enough for every thread to get some of a
// directory of a few thousand entries, which one full read would put in one batch.
constexpr std::size_t kSmallBatchBytes = 4 * 1024;
using EntryBuffer = std::unique_ptr<std::uint64_t[]>;  // aligned for the dirent64 records

const dirent64* EntryAt(const EntryBuffer& buffer, std::size_t nOffset) {
    return reinterpret_cast<const dirent64*>(reinterpret_cast<const char*>(buffer.get()) + nOffset);
}

// One batch: the raw entries as the system gave them, then, once examined, its plain files in
// listing order. The raw buffer goes back to the lister for the next batch as soon as the stats are
// done, so only the compact form waits for the callback.
struct Batch {
    EntryBuffer entries;
    std::vector<std::uint32_t> candidates;  // offsets of the entries that may be plain files
    std::size_t nDone = 0;                  // candidates already examined (by the probe)
    std::string names;                      // the plain files' names, each ended by '\0'
    std::vector<Examined> plain;            // one per plain file, in the names' order
    std::size_t nListed = 0;                // candidates in this batch and those before it
    bool examined = false;

    void examine(int dirFd, std::size_t nUpTo) {
        for (; nDone < nUpTo; ++nDone) {
            const dirent64* entry = EntryAt(entries, candidates[nDone]);
            const Examined e = Examine(dirFd, entry->d_name, entry->d_type);
            if (!e.plain()) continue;
            names.append(entry->d_name).push_back('\0');
            plain.push_back(e);
        }
    }
};

// The stats dominate a scan and are independent of one another, so they run on every usable core
// while the listing, one thread's work, goes on: each batch is handed to the stat threads as soon
// as it is read, and the caller sees the files in listing order, batch by batch. A
// stat of a local directory in the cache takes a microsecond or two, so threads pay off only for
// thousands; on a network share each stat is a round trip, and a few hundred gain from running side
// by side. The first few stats tell which it is. Beyond the cores needed to keep up with the
// listing, more threads gain nothing on a local disk, but they cost nothing either: one that finds
// no batch waits.
class Pipeline {
  public:
    Pipeline(int dirFd, std::stop_token stop, ListProgress* pProgress)
        : fd_(dirFd),
          nMostThreads_(UsableCores() - 1),
          stop_(std::move(stop)),
          progress_(pProgress) {}
    ~Pipeline() {
        givenUp_ = true;  // an exception on its way out: the threads need not finish
        finishListing();  // the stat threads, joined by pool_, see the end
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Lists on another thread and examines on others still, while this one passes each examined
    // batch to onBatch in listing order, then lets it go.
    ListEnd run(const std::function<void(std::span<const PlainFile>)>& onBatch) {
        ListEnd end = ListEnd::Complete;
        std::jthread lister([&] {
            try {
                end = list();
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;
            }
            finishListing();
            work();
        });
        std::vector<PlainFile> files;
        for (std::size_t i = 0;; ++i) {
            Batch* pBatch = nullptr;
            {
                std::unique_lock lock(mutex_);
                examined_.wait(lock, stop_, [&] {
                    return (i < batches_.size() && batches_[i].examined) ||
                           (listed_ && i == batches_.size()) || outOfMemory_;
                });
                if (i == batches_.size() || !batches_[i].examined) break;
                pBatch = &batches_[i];
            }
            try {
                files.resize(pBatch->plain.size());
                const char* pName = pBatch->names.data();
                for (std::size_t n = 0; n < files.size(); ++n) {
                    files[n].name = pName;
                    pName += files[n].name.size() + 1;
                    files[n].size = pBatch->plain[n].size;
                    files[n].identity = pBatch->plain[n].identity;
                    files[n].listed = pBatch->nListed;
                }
                if (!files.empty()) onBatch(files);
            } catch (...) {
                givenUp_ = true;
                throw;
            }
            std::string().swap(pBatch->names);
            std::vector<Examined>().swap(pBatch->plain);
        }
        lister.join();
        pool_.clear();  // joins
        if (outOfMemory_) throw std::bad_alloc();
        if (stop_.stop_requested()) return ListEnd::Stopped;
        return end;
    }

  private:
    // A thread for each this many candidates listed: a thread starts in tens of microseconds and
    // this many stats take a millisecond or two, so it pays, and a directory of ten thousand files
    // has its stats shared before its listing ends.
    static constexpr std::size_t kPerThread = 1024;
    static constexpr std::size_t kProbe = 16;
    static constexpr auto kSlowStat = std::chrono::microseconds(100);

    ListEnd list() {
        std::size_t nEntries = 0;
        for (;;) {
            if (stop_.stop_requested() || outOfMemory_ || givenUp_) return ListEnd::Stopped;
            Batch batch;
            batch.entries = takeBuffer();
            const std::size_t nRead =
                nCandidates_ <= 4 * kProbe || slow_ ? kSmallBatchBytes : kBatchBytes;
            const ssize_t nFilled = sys::calls().getdents64(fd_, batch.entries.get(), nRead);
            if (nFilled <= 0) {
                if (pProgress()) progress_->listed = nCandidates_;  // what is left to examine
                return nFilled == 0 ? ListEnd::Complete : ListEnd::NextFailed;
            }
            // A record takes at least 24 bytes: room for every entry the call can have given.
            batch.candidates.reserve(static_cast<std::size_t>(nFilled) / 24);
            for (std::size_t at = 0; at < static_cast<std::size_t>(nFilled);) {
                const dirent64* entry = EntryAt(batch.entries, at);
                const std::size_t nOffset = at;
                at += entry->d_reclen;
                ++nEntries;
                if (entry->d_name[0] == '.') continue;  // hidden, and the . and .. entries
                const unsigned char type = entry->d_type;
                if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
                batch.candidates.push_back(static_cast<std::uint32_t>(nOffset));
            }
            if (pProgress()) progress_->listed = nEntries;  // before any of them is examined
            if (batch.candidates.empty()) {
                giveBuffer(std::move(batch.entries));
                continue;
            }
            const std::size_t nBefore = nCandidates_;
            nCandidates_ += batch.candidates.size();
            batch.nListed = nCandidates_;
            if (nBefore <= 4 * kProbe && nCandidates_ > 4 * kProbe) probe(batch);
            {
                std::lock_guard lock(mutex_);
                batches_.push_back(std::move(batch));
            }
            ready_.notify_one();
            grow();
        }
    }

    // Times the first stats, on this thread, keeping what they found.
    void probe(Batch& batch) {
        const std::size_t n = std::min(kProbe, batch.candidates.size());
        const auto start = std::chrono::steady_clock::now();
        batch.examine(fd_, n);
        if (pProgress()) progress_->examined += n;
        slow_ = std::chrono::steady_clock::now() - start > n * kSlowStat;
    }

    // Starts stat threads as the listing grows: all at once on a slow share, else one for each
    // kPerThread candidates listed. This thread, once the listing is read, is the last of them.
    void grow() {
        const std::size_t nWanted =
            slow_ ? nMostThreads_ : std::min(nMostThreads_, nCandidates_ / kPerThread);
        while (pool_.size() < nWanted && !threadsFailed_) {
            try {
                pool_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                threadsFailed_ = true;  // no more threads to be had: those there share the work
            }
        }
    }

    void finishListing() {
        {
            std::lock_guard lock(mutex_);
            listed_ = true;
        }
        ready_.notify_all();
        examined_.notify_all();
    }

    // Examines batches in turn until none is left and the listing is over.
    void work() {
        EntryBuffer done;
        for (;;) {
            Batch* pBatch = nullptr;
            {
                std::unique_lock lock(mutex_);
                if (done) spare_.push_back(std::move(done));
                ready_.wait(lock, [&] { return next_ < batches_.size() || listed_; });
                if (next_ == batches_.size()) return;
                pBatch = &batches_[next_++];  // a deque's elements stay where they are
            }
            try {
                std::size_t nRoom = 0;  // the names' length, and a little more
                for (std::size_t i = pBatch->nDone; i < pBatch->candidates.size(); ++i)
                    nRoom += EntryAt(pBatch->entries, pBatch->candidates[i])->d_reclen -
                             offsetof(dirent64, d_name);
                pBatch->names.reserve(pBatch->names.size() + nRoom);
                pBatch->plain.reserve(pBatch->candidates.size() - pBatch->nDone);
                while (pBatch->nDone < pBatch->candidates.size()) {
                    if (stop_.stop_requested() || outOfMemory_ || givenUp_) return;
                    const std::size_t nFrom = pBatch->nDone;
                    pBatch->examine(fd_, std::min(pBatch->candidates.size(), nFrom + kCheckEvery));
                    if (pProgress()) progress_->examined += pBatch->nDone - nFrom;
                }
                pBatch->names.shrink_to_fit();
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;  // told on the calling thread
                examined_.notify_all();
                return;
            }
            done = std::move(pBatch->entries);
            std::vector<std::uint32_t>().swap(pBatch->candidates);
            {
                std::lock_guard lock(mutex_);
                pBatch->examined = true;
            }
            examined_.notify_all();
        }
    }

    EntryBuffer takeBuffer() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                EntryBuffer buffer = std::move(spare_.back());
                spare_.pop_back();
                return buffer;
            }
        }
        return std::make_unique_for_overwrite<std::uint64_t[]>(kBatchBytes / sizeof(std::uint64_t));
    }

    void giveBuffer(EntryBuffer buffer) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(buffer));
    }

    ListProgress* pProgress() const { return progress_; }

    const int fd_;
    const std::size_t nMostThreads_;  // besides this one
    const std::stop_token stop_;
    ListProgress* const progress_;
    std::size_t nCandidates_ = 0;  // the lister's own count
    bool slow_ = false;
    bool threadsFailed_ = false;
    std::atomic<bool> outOfMemory_{false};
    std::atomic<bool> givenUp_{false};  // no one waits for the result any more

    std::mutex mutex_;                      // guards what follows
    std::condition_variable ready_;         // a batch to examine, or the listing's end
    std::condition_variable_any examined_;  // a batch examined, or the end
    std::deque<Batch> batches_;
    std::size_t next_ = 0;  // the first batch no thread has taken
    bool listed_ = false;
    std::vector<EntryBuffer> spare_;

    std::vector<std::jthread> pool_;  // last: joined before the rest goes
};

// Whether an entry is a directory, from the listing's type where it tells, else by a stat.
bool IsDirectoryEntry(int dirFd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN && type != DT_LNK) return false;
    struct stat st;
    return fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ListEnd ListPlainFileBatches(const std::string& dir,
                             const std::function<void(std::span<const PlainFile>)>& onBatch,
                             std::stop_token stop, ListProgress* pProgress) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ListEnd::OpenFailed;
    const FdCloser closer{fd};
    Pipeline pipeline(fd, stop, pProgress);
    return pipeline.run(onBatch);
}

std::error_code ListSubdirectoryNames(const std::string& dir, std::vector<std::string>& names,
                                      std::stop_token stop) {
    names.clear();
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    DirCloser stream{fdopendir(fd)};
    if (!stream.dir) {
        const int error = errno;
        close(fd);
        return {error, std::generic_category()};
    }
    for (std::size_t nRead = 1;; ++nRead) {
        if (nRead % kCheckEvery == 0 && stop.stop_requested())
            return std::make_error_code(std::errc::operation_canceled);
        errno = 0;
        const dirent* entry = sys::calls().readdir(stream.dir);
        if (!entry) {
            if (errno != 0) return {errno, std::generic_category()};
            return {};
        }
        if (entry->d_name[0] == '.') continue;  // hidden, and the . and .. entries
        if (IsDirectoryEntry(fd, entry->d_name, entry->d_type)) names.emplace_back(entry->d_name);
    }
}

void ReleaseFreedMemoryPromptly() {
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from raising it after each large free, which would keep
    // later buffers of many megabytes in the heap, where freeing them returns nothing.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

void OnForkedChild(void (*handler)()) {
    (void)pthread_atfork(nullptr, nullptr, handler);
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

FileIdentity IdentityOf(const std::string& path, std::error_code& ec) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        ec.assign(errno, std::generic_category());
        return 0;
    }
    ec.clear();
    return IdentityFrom(st);
}

}  // namespace pairsift::platform
