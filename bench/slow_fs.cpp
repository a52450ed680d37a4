// SPDX-License-Identifier: GPL-3.0-or-later
// A small read-only FUSE file system that stands in for a network share: a flat directory of
// plain files whose every lookup and attribute read is answered only after about a millisecond.
//
//   pairsift_slowfs MOUNTPOINT NFILES [fuse options, e.g. -f]
//
// The files are named as the benchmark's fixtures and hold no data. The kernel is told to cache
// nothing, so every stat of every run pays the delay, as it would over a network.

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/fixture.h"

namespace {

constexpr auto kDelay = std::chrono::microseconds(1000);

struct Share {
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> index;
};
Share share;

void* Init(fuse_conn_info*, fuse_config* cfg) {
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    std::this_thread::sleep_for(kDelay);  // the round trip to the far side
    const auto it = share.index.find(path + 1);
    if (it == share.index.end()) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>((it->second * 2654435761u) % (1u << 20));
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    struct stat st {};
    st.st_mode = S_IFREG;  // the listing tells the type, as network shares do
    for (const std::string& name : share.names)
        fill(buf, name.c_str(), &st, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if (!share.index.count(path + 1)) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
    return 0;
}

int Read(const char*, char*, size_t, off_t, fuse_file_info*) {
    return 0;  // no contents: the scan reads lengths only
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT NFILES [fuse options]\n", argv[0]);
        return 2;
    }
    const std::size_t n = std::strtoull(argv[2], nullptr, 10);
    for (std::size_t i = 0; i < n; ++i) {
        share.names.push_back(pairsift::bench::FixtureName(i));
        share.index.emplace(share.names.back(), i);
    }
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;

    // fuse_main takes the mount point and its options; NFILES is ours.
    std::vector<char*> args{argv[0], argv[1]};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
