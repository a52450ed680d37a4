// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/raw_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace pairsift::bench {

std::size_t RawScan(const std::string& sDirectory) {
    const int fd = open(sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + sDirectory);
    std::vector<char> buffer(64 * 1024);
    std::size_t statted = 0;
    std::int64_t total = 0;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            struct stat st;
            if (fstatat(fd, name, &st, 0) == 0) total += st.st_size;
            ++statted;
        }
    }
    close(fd);
    if (total < 0) std::abort();  // keeps the stats from being optimised away
    return statted;
}

}  // namespace pairsift::bench
