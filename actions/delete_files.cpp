// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/delete_files.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "actions/action_error.h"
#include "actions/aside_dir.h"
#include "actions/flush_copies.h"
#include "actions/same_content.h"
#include "actions/scanned_file.h"
#include "actions/set_aside.h"
#include "actions/trash.h"
#include "core/platform.h"
#include "core/record_place.h"

namespace pairsift {
namespace {

// Of the reasons a check of several matches gave, the one to report: the file itself beats a copy
// that could not be checked, which beats one that has gone.
KeepReason Worse(std::optional<KeepReason> eSoFar, CopyCheck eCheck) {
    const KeepReason eNow = eCheck == CopyCheck::Itself         ? KeepReason::CopyIsItself
                            : eCheck == CopyCheck::Unverifiable ? KeepReason::CopyUnchecked
                                                                : KeepReason::CopyGone;
    auto rank = [](KeepReason e) {
        return e == KeepReason::CopyIsItself ? 2 : e == KeepReason::CopyUnchecked ? 1 : 0;
    };
    return eSoFar && rank(*eSoFar) >= rank(eNow) ? *eSoFar : eNow;
}

// The same file, unwritten, but perhaps renamed (which sets the change time anew): identity,
// length and modification time all as they were.
bool SameVersionRenamed(const FileVersion& a, const FileVersion& b) {
    return IsSameFile(a, b) && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// The same file, unwritten: the change time too, which a writer who puts the modification time
// back cannot put back.
bool SameVersion(const FileVersion& a, const FileVersion& b) {
    return a == b;
}

// The version of the file sPath leads to, or nothing when it cannot be examined (gone, say).
std::optional<FileVersion> VersionIfThere(const std::string& sPath) {
    Examined e;
    if (Examine(sPath, FollowLinks::Yes, LookBy::Name, e)) return std::nullopt;
    return e.version;
}

// A copy whose bytes were found equal, and its stamp when they were: written to since, it no
// longer proves anything.
struct EqualCopy {
    std::string path;
    FileVersion version;
};

// Of sCopies, the first whose bytes equal sPath's, or none; then eReason (and sDetail, for a read
// that failed) say why the file stays.
std::optional<EqualCopy> FindEqualCopy(const std::string& sPath,
                                       const std::vector<std::string>& sCopies,
                                       std::optional<KeepReason>& eReason, std::string& sDetail,
                                       const BytesCallback& onBytes) {
    bool bDiffer = false;
    for (const std::string& sCopy : sCopies) {
        const std::optional<FileVersion> before = VersionIfThere(sCopy);
        if (!before) {
            eReason = Worse(eReason, CopyCheck::Gone);
            continue;
        }
        try {
            switch (CompareContents(sPath, sCopy, onBytes)) {
                case ContentMatch::Equal: {
                    const std::optional<FileVersion> after = VersionIfThere(sCopy);
                    if (after && SameVersion(*after, *before)) return EqualCopy{sCopy, *before};
                    eReason = Worse(eReason, CopyCheck::Gone);  // written to while compared
                    break;
                }
                case ContentMatch::Different:
                    bDiffer = true;
                    break;
                case ContentMatch::SameFile:
                    eReason = Worse(eReason, CopyCheck::Itself);
                    break;
            }
        } catch (const ActionCancelled&) {
            throw;
        } catch (const FileActionError& e) {
            // Kept, not the end of the action: another copy may still be read, and the user
            // learns which file would not read and why.
            if (sDetail.empty()) sDetail = e.what();
        }
    }
    if (!sDetail.empty())
        eReason = KeepReason::Unreadable;
    else if (bDiffer)
        eReason = KeepReason::ContentsDiffer;
    return std::nullopt;
}

[[noreturn]] void FailDelete(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

// Unlinks the file sName of oDir (its path sPath) if that name still leads to the file of oFile
// as scanned; false when it does not, and the file stays. One look at the name itself: what a
// symbolic link leads to is looked at only for a link, and then the link is what goes. The look
// and the removal go by the directory's descriptor, so that nothing between them can send the
// removal to another directory than the one looked in.
[[nodiscard]] bool UnlinkScanned(const AsideDir& oDir, const clsFile& oFile,
                                 const std::string& sPath) {
    Examined entry;
    const char* sName = LeafNameOf(oFile);
    if (const std::error_code ec = ExamineIn(oDir, sName, FollowLinks::No, entry))
        FailDelete(sPath, ec);
    if (entry.kind == FileKind::Link) {
        if (const std::error_code ec = ExamineIn(oDir, sName, FollowLinks::Yes, entry))
            FailDelete(sPath, ec);
    }
    if (MatchScanned(oFile, entry) == ScanMatch::Changed) return false;
    if (const std::error_code ec = RemoveFileIn(oDir, sName)) FailDelete(sPath, ec);
    return true;
}

// Puts a file that is aside back under its own name. When that name was taken meanwhile the file
// stays aside, and kept says where: the user must be able to find it.
[[nodiscard]] bool PutBackOrReport(AsideArea& oArea, const std::string& sName,
                                   std::vector<KeptFile>& kept) {
    if (oArea.PutBack(sName)) return true;
    kept.push_back({oArea.AsidePath(sName), KeepReason::LeftAside});
    return false;
}

// An error met while the file is aside, told of the file where it is now: under its own name
// once it is back, else where it was set aside (and then reported there in kept as well).
[[noreturn]] void FailAside(const FileActionError& e, AsideArea& oArea, const std::string& sName,
                            const std::string& sPath, std::vector<KeptFile>& kept) {
    const bool bBack = PutBackOrReport(oArea, sName, kept);
    throw FileActionError(e.operation(), bBack ? sPath : oArea.AsidePath(sName), e.code(),
                          e.target());
}

// Deletes one Same file if one of sCopies proves to be another file, first as things are and then
// while the file is aside, and, with the content check, holds the file's bytes. The copy that
// proves it is put on disk first (oFlush). Returns the reason it was kept, or nothing when it was
// deleted. A failure that leaves the file aside adds it to kept before the error goes on.
std::optional<KeptFile> DeleteProven(const clsFile& oFile, const std::string& sPath,
                                     const std::vector<const clsFile*>& oCopies, AsideArea& oArea,
                                     DeleteMode oMode, const BytesCallback& onBytes,
                                     CopyFlush& oFlush, std::vector<KeptFile>& kept) {
    // The name itself (a link's own stamp): what goes aside must be what was examined, not one
    // put in its place since. A relative link need not lead anywhere once it is aside.
    const Examined entry = ExamineName(sPath, FollowLinks::No);
    const bool bLink = entry.kind == FileKind::Link;
    FileVersion original;
    if (CheckScannedFile(oFile, sPath, &original) == ScanMatch::Changed)
        return KeptFile{sPath, KeepReason::Changed};
    if (!bLink && !IsSameFile(entry.version, original)) return KeptFile{sPath, KeepReason::Changed};
    std::optional<KeepReason> eReason;
    std::vector<std::string> sPlausible;
    for (const clsFile* oCopy : oCopies) {
        const std::string sCopy = FullPath(*oCopy);
        const CopyCheck eCheck = CheckCopy(sCopy, oFile.FileSize, original, LookBy::Name);
        if (eCheck == CopyCheck::Another)
            sPlausible.push_back(sCopy);
        else
            eReason = Worse(eReason, eCheck);
    }
    if (sPlausible.empty()) return KeptFile{sPath, *eReason};
    const bool bCompared = oMode.sameCheck == DeleteMode::SameCheck::Contents;
    std::optional<EqualCopy> oEqual;
    if (bCompared) {
        std::string sDetail;
        oEqual = FindEqualCopy(sPath, sPlausible, eReason, sDetail, onBytes);
        if (!oEqual) return KeptFile{sPath, *eReason, sDetail};
        sPlausible = {oEqual->path};
        // The bytes compared are the file's only while nobody writes to it: written to meanwhile,
        // it is another file than the one that matched.
        if (!SameVersion(VersionNow(sPath), original)) return KeptFile{sPath, KeepReason::Changed};
    }

    const std::string sName = LeafOf(oFile);
    if (!oArea.SetAside(sName)) return KeptFile{sPath, KeepReason::NoRoomAside};
    const std::string sAside = oArea.AsidePath(sName);
    // Goes back under its own name and is kept for eKept; stays aside when that name was taken.
    const auto keep = [&](KeepReason eKept) {
        if (!oArea.PutBack(sName)) return KeptFile{sAside, KeepReason::LeftAside};
        return KeptFile{sPath, eKept};
    };
    // What keeps the file, found while it is aside; nothing when a copy proves it another file,
    // which is then on disk.
    const auto check = [&]() -> std::optional<KeepReason> {
        const FileVersion aside = ExamineName(sAside, FollowLinks::No).version;
        // The rename aside set the change time anew; the rest must be as examined.
        if (!IsSameFile(aside, entry.version) ||
            (bCompared && !bLink && !SameVersionRenamed(aside, entry.version)))
            return KeepReason::Changed;
        for (const std::string& sCopy : sPlausible) {
            FileVersion now;
            const CopyCheck eCheck =
                CheckCopy(sCopy, oFile.FileSize, original, LookBy::Opening, &now);
            if (eCheck == CopyCheck::Another && oEqual && !SameVersion(now, oEqual->version)) {
                eReason = Worse(eReason, CopyCheck::Gone);  // another file, but not the bytes seen
                continue;
            }
            if (eCheck != CopyCheck::Another) {
                // There a moment ago, gone now that the file is aside: it was the file itself.
                eReason = Worse(eReason, eCheck == CopyCheck::Gone ? CopyCheck::Itself : eCheck);
                continue;
            }
            // The copy must be on disk before the original's removal can be.
            if (const std::error_code ec = oFlush.Flush(sCopy, now))
                throw FileActionError(FileOperation::Delete, sPath, ec);
            if (!bCompared) return std::nullopt;
            // Neither file written to since its bytes were compared, the flush's time included.
            const std::optional<FileVersion> copyNow = VersionIfThere(sCopy);
            if (!copyNow || !SameVersion(*copyNow, oEqual->version)) return KeepReason::CopyGone;
            if (!bLink && !SameVersion(ExamineName(sAside, FollowLinks::No).version, aside))
                return KeepReason::Changed;
            return std::nullopt;
        }
        return *eReason;
    };
    std::optional<KeepReason> eKeep;
    try {
        eKeep = check();
    } catch (const FileActionError& e) {
        FailAside(e, oArea, sName, sPath, kept);
    } catch (...) {
        (void)PutBackOrReport(oArea, sName, kept);  // the error that ended the check goes on
        throw;
    }
    if (eKeep) return keep(*eKeep);
    try {
        // From aside to the trash, recorded under its own name so it is restored there.
        if (oMode.removal == DeleteMode::Removal::Trash)
            MoveToTrash(sAside, sPath);
        else
            oArea.Remove(sName);
    } catch (const FileActionError& e) {
        // Deleted for good by a trash that was to keep it: nothing is left to put back. Left
        // under its own name by a trash that took it from there: it is back already.
        const bool bHome = e.operation() == FileOperation::Trash && e.path() == sPath;
        if (e.code() == ActionErrc::NotRecycled || bHome) throw;
        FailAside(e, oArea, sName, sPath, kept);
    } catch (...) {
        (void)PutBackOrReport(oArea, sName, kept);  // the error that ended the removal goes on
        throw;
    }
    return std::nullopt;
}

}  // namespace

void DeleteFiles(const FileSet& oFiles, ActionReport& oReport, const Evidence* pEvidence,
                 const ProgressCallback& onProgress, DeleteMode oMode) {
    ActionProgress progress;
    progress.phase = ActionPhase::Deleting;
    progress.filesTotal = oFiles.count();
    std::optional<EvidenceIndex> oIndex;
    if (pEvidence && !oFiles.empty()) oIndex.emplace(*pEvidence);
    const bool bCompare = oIndex && oMode.sameCheck == DeleteMode::SameCheck::Contents;
    if (bCompare) {
        for (const clsFile* oFile : oFiles) progress.bytesTotal += oFile->FileSize;
    }
    // Bytes of the files compared before the current one.
    std::int64_t nBytesBefore = 0;
    const BytesCallback onBytes = [&](std::int64_t nDone, std::int64_t) {
        progress.bytesDone = nBytesBefore + nDone;
        return onProgress ? onProgress(progress) : ProgressAnswer::Continue;
    };
    // The folder being worked in, and its aside area; the records of a directory's set share
    // one, those of a tree's come folder by folder.
    std::string sDir;
    std::set<std::string> recovered;
    std::unique_ptr<AsideArea> oArea;
    bool bTrashHere = false;
    CopyFlush oFlush;
    // Unlinked without evidence, the files of the directory go by its descriptor, opened once
    // when its first record comes.
    const bool bByDir = !oIndex && oMode.removal == DeleteMode::Removal::Unlink;
    AsideDir oDir;
    // Whether a file put back from an interrupted Delete is reported: deleted now, it no longer
    // is. Looked for only while there is one.
    bool bPutBack = false;

    for (const clsFile* oFile : oFiles) {
        const std::string sPath = FullPath(*oFile);
        progress.file = sPath;
        if (onProgress && onProgress(progress) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Delete, sPath, {}, oReport.filesDone);
        }
        ++progress.filesDone;
        try {
            if (!oArea || !IsInFolder(*oFile, sDir)) {
                oArea.reset();
                sDir = FolderOf(*oFile);
                // A tree's classes may come back to a folder: what was left aside there is
                // recovered once.
                if (recovered.insert(sDir).second) RecoverSetAside(sDir, oReport);
                oArea = std::make_unique<AsideArea>(sDir);
                bTrashHere = oMode.removal == DeleteMode::Removal::Trash && HasTrash(sDir);
                bPutBack =
                    std::any_of(oReport.kept.begin(), oReport.kept.end(),
                                [](const KeptFile& k) { return k.reason == KeepReason::PutBack; });
                if (bByDir) {
                    oDir = AsideDir();
                    std::string sOpen = sDir;
                    if (sOpen.size() > 1 && sOpen.back() == platform::kSeparator) sOpen.pop_back();
                    if (const std::error_code ec = OpenBaseDir(sOpen, oDir)) FailDelete(sOpen, ec);
                }
            }
            // Asked for the trash, a file that cannot go there stays: never deleted for good.
            if (oMode.removal == DeleteMode::Removal::Trash && !bTrashHere) {
                oReport.kept.push_back({sPath, KeepReason::NoTrash});
                continue;
            }
            std::vector<const clsFile*> oCopies;
            if (oIndex) {
                // A match known, when compared, to be this very file is no copy of it.
                for (const clsFile* oMatch : oIndex->MatchesOf(*oFile)) {
                    const bool bItself =
                        oMatch->Identity != 0 && oMatch->Identity == oFile->Identity;
                    if (oMatch->FileSize == oFile->FileSize && !bItself) oCopies.push_back(oMatch);
                }
                if (oCopies.empty()) {
                    oReport.kept.push_back({sPath, KeepReason::NoOtherCopy});
                    continue;
                }
            }
            if (bByDir) {
                if (!UnlinkScanned(oDir, *oFile, sPath)) {
                    oReport.kept.push_back({sPath, KeepReason::Changed});
                    continue;
                }
            } else if (!oIndex) {
                if (CheckScannedFile(*oFile, sPath) == ScanMatch::Changed) {
                    oReport.kept.push_back({sPath, KeepReason::Changed});
                    continue;
                }
                MoveToTrash(sPath);
            } else {
                auto oKept = DeleteProven(*oFile, sPath, oCopies, *oArea, oMode, onBytes, oFlush,
                                          oReport.kept);
                if (bCompare) nBytesBefore += oFile->FileSize;
                progress.bytesDone = nBytesBefore;
                if (oKept) {
                    oReport.kept.push_back(std::move(*oKept));
                    continue;
                }
            }
        } catch (FileActionError& e) {
            // A trash that seemed to be on the file's volume lies across a mount (a bind mount
            // shows one device under two names): nothing of here can go there, as with no trash.
            if (e.operation() == FileOperation::Trash && e.code() == std::errc::cross_device_link) {
                bTrashHere = false;
                oReport.kept.push_back({sPath, KeepReason::NoTrash});
                continue;
            }
            // A file too large for the bin of its volume stays; the next may fit.
            if (e.operation() == FileOperation::Trash && e.code() == std::errc::file_too_large) {
                oReport.kept.push_back({sPath, KeepReason::NoTrash});
                continue;
            }
            e.setFilesDone(oReport.filesDone);
            throw;
        }
        ++oReport.filesDone;
        // Put back from an interrupted Delete and now deleted as asked: no longer kept.
        if (bPutBack) {
            std::erase_if(oReport.kept, [&](const KeptFile& k) {
                return k.reason == KeepReason::PutBack && k.path == sPath;
            });
        }
    }
}

}  // namespace pairsift
