// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two files' bytes, on every platform, over ReadableFile (readable_file.h).
#include "actions/same_content.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "actions/action_error.h"
#include "actions/readable_file.h"

namespace pairsift {
namespace {

[[noreturn]] void FailRead(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Read, sPath, ec);
}

ReadableFile Open(const std::string& sPath) {
    ReadableFile file;
    if (std::error_code ec = file.open(sPath, ReadableFile::Purpose::Compare)) FailRead(sPath, ec);
    return file;
}

// Fills up to nWant bytes, fewer only at the end of the file.
std::int64_t ReadFull(ReadableFile& file, char* p, std::int64_t nWant, const std::string& sPath) {
    std::int64_t nGot = 0;
    while (nGot < nWant) {
        std::size_t n = 0;
        if (std::error_code ec = file.read(p + nGot, static_cast<std::size_t>(nWant - nGot), n))
            FailRead(sPath, ec);
        if (n == 0) break;
        nGot += static_cast<std::int64_t>(n);
    }
    return nGot;
}

// Reads both files, of the common length nSize as they were opened, to their ends in blocks of at
// most a MiB and compares them.
ContentMatch CompareBlocks(std::int64_t nSize, ReadableFile& a, ReadableFile& b,
                           const std::string& sA, const std::string& sB,
                           const BytesCallback& onBytes) {
    constexpr std::int64_t kBlock = 1 << 20;  // between two progress reports
    // A small file needs no megabyte of buffer; one byte more shows a file that has grown.
    const std::int64_t nBlock = std::clamp<std::int64_t>(nSize + 1, 1, kBlock);
    const auto bufA = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(nBlock));
    const auto bufB = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(nBlock));
    std::int64_t nDone = 0;
    for (;;) {
        const std::int64_t nA = ReadFull(a, bufA.get(), nBlock, sA);
        const std::int64_t nB = ReadFull(b, bufB.get(), nBlock, sB);
        if (nA != nB || std::memcmp(bufA.get(), bufB.get(), static_cast<std::size_t>(nA)) != 0)
            return ContentMatch::Different;
        if (nA < nBlock) return ContentMatch::Equal;
        nDone += nA;
        if (onBytes && onBytes(nDone, nSize) == ProgressAnswer::Cancel)
            throw ActionCancelled(FileOperation::Read, sA);
    }
}

}  // namespace

ContentMatch CompareContents(const std::string& sA, const std::string& sB,
                             const BytesCallback& onBytes) {
    ReadableFile a = Open(sA);
    ReadableFile b = Open(sB);
    if (IsSameFile(a.version(), b.version())) return ContentMatch::SameFile;
    if (a.version().size != b.version().size) return ContentMatch::Different;
    return CompareBlocks(a.version().size, a, b, sA, sB, onBytes);
}

}  // namespace pairsift
