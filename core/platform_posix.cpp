// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX listing: readdir for the names, then one fstatat per candidate for its type and size.
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// Closes the directory stream on every way out.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

// The names a listing produced, kept back to back, with what the listing said of each.
struct Candidates {
    std::string names;
    std::vector<std::size_t> offsets{0};
    std::vector<unsigned char> types;
    std::size_t size() const { return types.size(); }
    const char* name(std::size_t i) const { return names.data() + offsets[i]; }
};

// What a stat told of one candidate; 16 bytes, since a million of them wait for the callback.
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
    if (fstatat(dirFd, name, &st, 0) == 0) {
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

// The stats dominate a scan and are independent of one another, so a large directory spreads them
// over a few threads; the listing order is kept, and the caller sees the entries in it. A stat of a
// local directory in the cache takes a microsecond or two, so threads pay off only for thousands;
// on a network share each stat is a round trip, and a few hundred gain from running side by side.
// The first few stats tell which it is.
void ExamineAll(int dirFd, const Candidates& c, std::vector<Examined>& out, std::stop_token stop,
                ListProgress* pProgress) {
    out.resize(c.size());
    constexpr std::size_t kPerThread = 8192;
    constexpr std::size_t kProbe = 16;
    constexpr auto kSlowStat = std::chrono::microseconds(100);
    const std::size_t nMost = std::min<std::size_t>(UsableCores(), 8);
    auto work = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            if ((i - first) % kCheckEvery == kCheckEvery - 1) {
                if (stop.stop_requested()) return;
                if (pProgress) pProgress->examined += kCheckEvery;
            }
            out[i] = Examine(dirFd, c.name(i), c.types[i]);
        }
        if (pProgress) pProgress->examined += (last - first) % kCheckEvery;  // the rest
    };
    std::size_t threads = std::min(nMost, c.size() / kPerThread + 1);
    std::size_t from = 0;
    if (threads < nMost && c.size() > 4 * kProbe) {
        const auto start = std::chrono::steady_clock::now();
        work(0, kProbe);
        from = kProbe;
        if (std::chrono::steady_clock::now() - start > kProbe * kSlowStat) threads = nMost;
    }
    if (threads <= 1) {
        work(from, c.size());
        return;
    }
    std::vector<std::jthread> pool;
    const std::size_t nLeft = c.size() - from;
    const std::size_t chunk = (nLeft + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t first = std::min(c.size(), from + t * chunk);
        const std::size_t last = std::min(c.size(), first + chunk);
        try {
            pool.emplace_back(work, first, last);
        } catch (const std::system_error&) {
            work(first, last);  // no thread to be had: do that share here
        }
    }
    work(from, std::min(c.size(), from + chunk));
}

// Whether an entry is a directory, from the listing's type where it tells, else by a stat.
bool IsDirectoryEntry(int dirFd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN && type != DT_LNK) return false;
    struct stat st;
    return fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ListEnd ListPlainFiles(const std::string& dir, const std::function<void(const PlainFile&)>& onFile,
                       std::stop_token stop, ListProgress* pProgress) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ListEnd::OpenFailed;
    DirCloser stream{fdopendir(fd)};
    if (!stream.dir) {
        close(fd);
        return ListEnd::OpenFailed;
    }
    Candidates candidates;
    ListEnd end = ListEnd::Complete;
    for (std::size_t nRead = 1;; ++nRead) {
        if (nRead % kCheckEvery == 0) {
            if (stop.stop_requested()) return ListEnd::Stopped;
            if (pProgress) pProgress->listed += kCheckEvery;
        }
        errno = 0;
        const dirent* entry = sys::calls().readdir(stream.dir);
        if (!entry) {
            if (errno != 0) end = ListEnd::NextFailed;             // keep what was listed before
            if (pProgress) pProgress->listed = candidates.size();  // what is left to examine
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.') continue;  // hidden, and the . and .. entries
        const unsigned char type = entry->d_type;
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
        candidates.names.append(name).push_back('\0');
        candidates.offsets.push_back(candidates.names.size());
        candidates.types.push_back(type);
    }

    std::vector<Examined> examined;
    ExamineAll(fd, candidates, examined, stop, pProgress);
    if (stop.stop_requested()) return ListEnd::Stopped;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!examined[i].plain()) continue;
        PlainFile file;
        file.name = candidates.name(i);
        file.size = examined[i].size;
        file.identity = examined[i].identity;
        file.listed = candidates.size();
        onFile(file);
    }
    return end;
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
