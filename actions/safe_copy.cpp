// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of a copy, on every platform, over the primitives of copy_source.h, readable_file.h
// and PendingFile. The system's own copy (CopyFileEx on Windows) is not used: the progress and
// cancel the program needs are its own loop.
#include "actions/safe_copy.h"

#include <memory>
#include <string_view>

#include "actions/action_error.h"
#include "actions/copy_failure.h"
#include "actions/copy_source.h"
#include "actions/pending_copy.h"
#include "actions/readable_file.h"

namespace pairsift {
namespace {

constexpr std::size_t kBlock = 4 << 20;   // between two progress reports
constexpr std::size_t kBuffer = 1 << 20;  // of the plain read/write loop

// Appends everything from the source's position to its end; returns the bytes written. The file
// system moves what it can by itself; a plain read/write loop takes over from the same position.
std::int64_t CopyBytes(ReadableFile& src, PendingFile& dst, const BytesCallback& onBytes,
                       const CopyFailure& fail) {
    const std::int64_t nTotal = src.version().size;
    std::int64_t nDone = 0;
    auto report = [&] {
        if (onBytes && onBytes(nDone, nTotal) == ProgressAnswer::Cancel) fail.cancelled();
    };
    for (;;) {
        std::int64_t nMoved = 0;
        if (std::error_code ec = src.moveInto(dst, kBlock, nMoved)) fail(ec);
        // Some file systems report the end early; the plain loop below confirms it.
        if (nMoved == 0) break;
        nDone += nMoved;
        report();
    }
    // Allocated once per thread: most copies only read here to confirm the end.
    thread_local const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    std::int64_t nSinceReport = 0;
    for (;;) {
        std::size_t nRead = 0;
        if (std::error_code ec = src.read(buffer.get(), kBuffer, nRead)) fail(ec);
        if (nRead == 0) break;
        std::error_code ec;
        if (!dst.write(std::string_view(buffer.get(), nRead), ec)) fail(ec);
        nDone += static_cast<std::int64_t>(nRead);
        nSinceReport += static_cast<std::int64_t>(nRead);
        if (nSinceReport >= static_cast<std::int64_t>(kBlock)) {
            nSinceReport = 0;
            report();
        }
    }
    if (nSinceReport > 0) report();
    return nDone;
}

// A copy written complete into its pending file, which has no target name yet.
struct Written {
    PendingFile temp;
    std::int64_t bytes = 0;
    FileVersion source;
    FileVersion copy;
};

// The steps every copy shares: the source opened and checked, the target checked, the bytes
// copied into a new pending file of the target's directory, the source found unchanged, its
// times and bits given to the copy, the copy flushed when bFlush, and its length checked.
Written WriteCopy(const std::string& sSource, const std::string& sTarget, PendingFile::Kind eKind,
                  bool bFlush, const BytesCallback& onBytes, const CopyFailure& fail) {
    ReadableFile src;
    if (std::error_code ec = src.open(sSource, ReadableFile::Purpose::Copy)) fail(ec);
    const FileVersion source = src.version();
    if (std::error_code ec = CheckTarget(sTarget, source)) fail(ec);

    std::error_code ec;
    Written written{
        PendingFile::Create(TargetDirectory(sTarget), src.bits(), ec, eKind), 0, {}, {}};
    if (!written.temp.valid()) fail(ec);

    const std::int64_t nCopied = CopyBytes(src, written.temp, onBytes, fail);

    // A rewrite in place keeps the length but moves the times: the copy may hold a mix of both.
    FileVersion after;
    if ((ec = src.versionNow(after))) fail(ec);
    if (nCopied != source.size || after != source) fail(make_error_code(ActionErrc::SourceChanged));
    if ((ec = src.giveTimesAndBits(written.temp))) fail(ec);
    if (bFlush && !written.temp.flush(ec)) fail(ec);
    if ((ec = VersionOfCopy(written.temp, written.copy))) fail(ec);
    if (written.copy.size != nCopied) fail(std::make_error_code(std::errc::io_error));
    written.bytes = nCopied;
    written.source = source;
    return written;
}

}  // namespace

CopyResult CopyFileTo(const std::string& sSource, const std::string& sTarget,
                      const BytesCallback& onBytes) {
    const CopyFailure fail{sSource, sTarget};
    Written written =
        WriteCopy(sSource, sTarget, PendingFile::Kind::Unnamed, /*bFlush=*/true, onBytes, fail);
    std::error_code ec;
    if (!written.temp.place(sTarget, /*bFlushBeforeReplace=*/false, ec)) fail(ec);
    FileVersion placed;
    if ((ec = VersionOfPlaced(written.temp, sTarget, placed))) fail(ec);
    if (!written.temp.flushName(ec)) fail(ec);
    return {written.bytes, written.source, placed};
}

std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const BytesCallback& onBytes) {
    return CopyFileTo(sSource, sTarget, onBytes).bytes;
}

PendingCopy PendingCopy::Write(const std::string& sSource, const std::string& sTarget,
                               const BytesCallback& onBytes, VolumeAnchor& anchor) {
    const CopyFailure fail{sSource, sTarget};
    Written written =
        WriteCopy(sSource, sTarget, PendingFile::Kind::Named, kEachCopyFlushed, onBytes, fail);
    AnchorOn(anchor, written.temp);
    std::error_code ec;
    if (!written.temp.closeDescriptor(ec)) fail(ec);
    return PendingCopy(std::move(written.temp), sSource, sTarget,
                       {written.bytes, written.source, written.copy});
}

}  // namespace pairsift
