// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX listing: readdir for the names, then one fstatat per candidate for its type and size.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "core/sys_calls.h"

namespace pairsift::platform {

namespace {

FileIdentity IdentityFrom(const struct stat& st) {
    // Mix device and inode into one word (splitmix64 finaliser); 0 is kept for "unknown".
    std::uint64_t x = static_cast<std::uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(st.st_ino);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x == 0 ? 1 : x;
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

struct Examined {
    std::int64_t size = 0;
    FileIdentity identity = 0;
    bool plain = false;
};

// Decides whether one listed entry is a plain file, and reads its length and identity.
Examined Examine(int dirFd, const char* name, unsigned char type) {
    Examined e;
    struct stat st;
    if (fstatat(dirFd, name, &st, 0) == 0) {
        e.plain = S_ISREG(st.st_mode);  // not a directory, device, FIFO, socket or link to one
        e.size = static_cast<std::int64_t>(st.st_size);
        e.identity = IdentityFrom(st);
    } else {
        // A regular file whose length cannot be read is kept with size 0; a dangling link, or an
        // entry of unknown kind that cannot be examined, is not.
        e.plain = type == DT_REG;
    }
    return e;
}

// The stats dominate a scan and are independent of one another, so a large directory spreads them
// over a few threads; the listing order is kept, and the caller sees the entries in it.
void ExamineAll(int dirFd, const Candidates& c, std::vector<Examined>& out) {
    out.resize(c.size());
    constexpr std::size_t kPerThread = 8192;
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, c.size() / kPerThread + 1});
    auto work = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) out[i] = Examine(dirFd, c.name(i), c.types[i]);
    };
    if (threads <= 1) {
        work(0, c.size());
        return;
    }
    std::vector<std::jthread> pool;
    const std::size_t chunk = (c.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t first = std::min(c.size(), t * chunk);
        const std::size_t last = std::min(c.size(), first + chunk);
        try {
            pool.emplace_back(work, first, last);
        } catch (const std::system_error&) {
            work(first, last);  // no thread to be had: do that share here
        }
    }
    work(0, std::min(c.size(), chunk));
}

}  // namespace

ListEnd ListPlainFiles(const std::string& dir,
                       const std::function<void(const PlainFile&)>& onFile) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ListEnd::OpenFailed;
    DirCloser stream{fdopendir(fd)};
    if (!stream.dir) {
        close(fd);
        return ListEnd::OpenFailed;
    }
    Candidates candidates;
    ListEnd end = ListEnd::Complete;
    for (;;) {
        errno = 0;
        const dirent* entry = sys::calls().readdir(stream.dir);
        if (!entry) {
            if (errno != 0) end = ListEnd::NextFailed;  // keep what was listed before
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
    ExamineAll(fd, candidates, examined);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!examined[i].plain) continue;
        PlainFile file;
        file.name = candidates.name(i);
        file.size = examined[i].size;
        file.identity = examined[i].identity;
        file.listed = candidates.size();
        onFile(file);
    }
    return end;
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
