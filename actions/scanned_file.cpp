// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/scanned_file.h"

#include "actions/action_error.h"
#include "core/platform.h"

namespace pairsift {
namespace {

// Judges whether a name still leads to the file a scan recorded, and whether a remembered match is
// truly a different file. Each verdict rests on one Examined snapshot, so it holds for the moment
// of that look only. CheckScannedFile takes its snapshot through ExamineName and leaves the
// judging to MatchScanned. Failures there and in RemoveName are thrown through FailDelete, whereas
// CheckCopy turns a failed look into a result.
[[noreturn]] void FailDelete(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

}  // namespace

Examined ExamineName(const std::string& sPath, FollowLinks eFollow) {
    Examined e;
    if (std::error_code ec = Examine(sPath, eFollow, LookBy::Name, e)) FailDelete(sPath, ec);
    return e;
}

FileVersion VersionNow(const std::string& sPath) {
    return ExamineName(sPath, FollowLinks::Yes).version;
}

// An Identity of 0 leaves only kind and size to go by: for a record of 500 bytes, another regular
// file of 500 bytes is then Same.
ScanMatch MatchScanned(const clsFile& oFile, const Examined& oLeadsTo) {
    if (oLeadsTo.kind != FileKind::Regular || oLeadsTo.version.size != oFile.FileSize)
        return ScanMatch::Changed;
    // The listing mixes the same two numbers into the identity (IdentityOf does it so too): one
    // look at the name gives both the kind and the identity.
    if (oFile.Identity != 0 &&
        platform::IdentityFrom(oLeadsTo.version.device, oLeadsTo.version.inode) != oFile.Identity)
        return ScanMatch::Changed;
    return ScanMatch::Same;
}

ScanMatch CheckScannedFile(const clsFile& oFile, const std::string& sPath, FileVersion* pNow) {
    const Examined now = ExamineName(sPath, FollowLinks::Yes);
    // Stored before the verdict, so the caller has the version for Changed too.
    if (pNow) *pNow = now.version;
    return MatchScanned(oFile, now);
}

CopyCheck CheckCopy(const std::string& sCopy, std::int64_t nSize, const FileVersion& oOriginal,
                    LookBy eLook, FileVersion* pCopy) {
    Examined copy;
    if (const std::error_code ec = Examine(sCopy, FollowLinks::Yes, eLook, copy)) {
        // These errors show that the name leads to nothing, such as a dangling or circular link.
        // Others, such as a refused permission, say nothing about the copy and become
        // Unverifiable.
        const bool bGone = ec == std::errc::no_such_file_or_directory ||
                           ec == std::errc::not_a_directory ||
                           ec == std::errc::too_many_symbolic_link_levels;
        return bGone ? CopyCheck::Gone : CopyCheck::Unverifiable;
    }
    // Set even when the next line answers Gone, for instance because the size changed.
    if (pCopy) *pCopy = copy.version;
    if (copy.kind != FileKind::Regular || copy.version.size != nSize) return CopyCheck::Gone;
    return MayBeSameFile(copy.version, oOriginal) ? CopyCheck::Itself : CopyCheck::Another;
}

void RemoveName(const std::string& sPath) {
    if (std::error_code ec = RemoveFileName(sPath)) FailDelete(sPath, ec);
}

}  // namespace pairsift
