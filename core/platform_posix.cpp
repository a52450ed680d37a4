// POSIX listing: readdir for the names, one fstatat per candidate for its type and size.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform.h"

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
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(stream.dir);
        if (!entry) return errno == 0 ? ListEnd::Complete : ListEnd::NextFailed;
        const char* name = entry->d_name;
        if (name[0] == '.') continue;  // hidden, and the . and .. entries
        const unsigned char type = entry->d_type;
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;

        PlainFile file;
        file.name = name;
        struct stat st;
        if (fstatat(fd, name, &st, 0) == 0) {
            if (!S_ISREG(st.st_mode))
                continue;  // a directory, device, FIFO, socket, or a link to one
            file.size = static_cast<std::int64_t>(st.st_size);
            file.identity = IdentityFrom(st);
        } else if (type != DT_REG) {
            continue;  // a dangling link, or an entry of unknown kind we cannot examine
        }
        // A regular file whose length could not be read is kept with size 0.
        onFile(file);
    }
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
