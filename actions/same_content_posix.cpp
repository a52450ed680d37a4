// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "actions/action_error.h"
#include "actions/same_content.h"
#include "actions/same_content_blocks.h"
#include "actions/unique_fd.h"
#include "core/sys_calls.h"

namespace pairsift {
namespace {

[[noreturn]] void FailRead(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Read, sPath, ec);
}

[[noreturn]] void FailRead(const std::string& sPath) {
    FailRead(sPath, {errno, std::system_category()});
}

struct OpenFile {
    UniqueFd fd;
    struct stat st {};
};

OpenFile Open(const std::string& sPath) {
    OpenFile f{UniqueFd(::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)), {}};
    if (!f.fd) FailRead(sPath);
    if (::fstat(f.fd.get(), &f.st) != 0) FailRead(sPath);
    if (!S_ISREG(f.st.st_mode)) FailRead(sPath, make_error_code(ActionErrc::NotRegular));
    ::posix_fadvise(f.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return f;
}

// Fills up to nWant bytes, fewer only at the end of the file.
std::int64_t ReadFull(int fd, char* p, std::int64_t nWant, const std::string& sPath) {
    std::int64_t nGot = 0;
    while (nGot < nWant) {
        const ssize_t n = sys::calls().read(fd, p + nGot, static_cast<std::size_t>(nWant - nGot));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailRead(sPath);
        if (n == 0) break;
        nGot += n;
    }
    return nGot;
}

}  // namespace

ContentMatch CompareContents(const std::string& sA, const std::string& sB,
                             const BytesCallback& onBytes) {
    const OpenFile a = Open(sA);
    const OpenFile b = Open(sB);
    if (a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino) return ContentMatch::SameFile;
    if (a.st.st_size != b.st.st_size) return ContentMatch::Different;

    return CompareBlocks(
        a.st.st_size, [&](char* p, std::int64_t n) { return ReadFull(a.fd.get(), p, n, sA); },
        [&](char* p, std::int64_t n) { return ReadFull(b.fd.get(), p, n, sB); }, sA, onBytes);
}

}  // namespace pairsift
