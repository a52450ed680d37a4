// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/copy_files.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "actions/action_error.h"
#include "actions/safe_copy.h"
#include "actions/scanned_file.h"
#include "core/fix_path.h"

namespace pairsift {
namespace {

std::int64_t ScannedBytes(const FileSet& oFiles) {
    std::int64_t nBytes = 0;
    for (const FileSet::Record& oFile : oFiles) nBytes += oFile->FileSize;
    return nBytes;
}

// Runs one step of an action on a file; a failure or cancel leaves with the count done so far.
template <typename Step>
auto Counted(const ActionReport& oReport, Step step) {
    try {
        return step();
    } catch (FileActionError& e) {
        e.setFilesDone(oReport.filesDone);
        throw;
    }
}

// The progress of the Copying phase over a whole set, and its Cancel.
class CopyProgress {
  public:
    CopyProgress(const FileSet& oFiles, const ActionReport& oReport,
                 const ProgressCallback& onProgress)
        : report_(oReport), onProgress_(onProgress) {
        progress_.phase = ActionPhase::Copying;
        progress_.filesTotal = oFiles.count();
        progress_.bytesTotal = ScannedBytes(oFiles);
    }

    // Before the file: throws ActionCancelled when the user asked to stop.
    void start(const std::string& sSource, const std::string& sTarget) {
        progress_.file = sSource;
        bytesBefore_ = progress_.bytesDone;
        if (onProgress_ && onProgress_(progress_) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Copy, sSource, sTarget, report_.filesDone);
        }
    }
    // The reports of the copy of that file.
    CopyBytesCallback bytes() {
        if (!onProgress_) return {};
        return [this](std::int64_t nDone, std::int64_t) {
            progress_.bytesDone = bytesBefore_ + nDone;
            return onProgress_(progress_);
        };
    }
    void finished(std::int64_t nBytes) {
        progress_.bytesDone = bytesBefore_ + nBytes;
        ++progress_.filesDone;
    }

  private:
    const ActionReport& report_;
    const ProgressCallback& onProgress_;
    ActionProgress progress_;
    std::int64_t bytesBefore_ = 0;
};

// Which file a version is of, for the set of files a Move has placed.
struct FileKey {
    std::uint64_t device, inode;
    bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const {
        return std::hash<std::uint64_t>()(k.device * 0x9E3779B97F4A7C15ull ^ k.inode);
    }
};
FileKey KeyOf(const FileVersion& version) {
    return {version.device, version.inode};
}

// Whether the name still leads to the scanned file; a file that cannot be examined is not, and
// the copy that follows reports why.
bool IsScannedFile(const clsFile& oFile, const std::string& sPath) {
    try {
        return CheckScannedFile(oFile, sPath) == ScanMatch::Same;
    } catch (const FileActionError&) {
        return false;
    }
}

}  // namespace

void CopyFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress) {
    const std::string sDir = FixPath(sTargetDir);
    CopySession session(sDir);
    CopyProgress progress(oFiles, oReport, onProgress);
    for (const FileSet::Record& oFile : oFiles) {
        const std::string sSource = FullPath(*oFile);
        const std::string sTarget = sDir + oFile->FileName;
        progress.start(sSource, sTarget);
        const CopyResult copied =
            Counted(oReport, [&] { return session.copy(sSource, sTarget, progress.bytes()); });
        progress.finished(copied.bytes);
        ++oReport.filesDone;
    }
    Counted(oReport, [&] { session.flush(); });
}

void MoveFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress) {
    const std::string sDir = FixPath(sTargetDir);
    CopySession session(sDir);
    CopyProgress progress(oFiles, oReport, onProgress);
    // Every file this Move put into the target. On a case-insensitive target two sources can land
    // on one name; a rename must never replace a file moved there before it, that would lose it.
    std::unordered_set<FileKey, FileKeyHash> placed;
    struct Copied {
        const clsFile* file;
        CopyResult result;
    };
    std::vector<Copied> copied;

    for (const FileSet::Record& oFile : oFiles) {
        const std::string sSource = FullPath(*oFile);
        const std::string sTarget = sDir + oFile->FileName;
        progress.start(sSource, sTarget);
        // Within one file system the scanned file itself moves: nothing to copy, nothing to lose.
        // A file that changed since the scan is copied instead, and kept below.
        if (IsScannedFile(*oFile, sSource)) {
            const RenameResult renamed = Counted(oReport, [&] {
                return RenameFile(sSource, sTarget, [&](const FileVersion& inTheWay) {
                    return !placed.contains(KeyOf(inTheWay));
                });
            });
            if (renamed.outcome == RenameOutcome::Renamed) {
                placed.insert(KeyOf(renamed.file));
                progress.finished(renamed.file.size);
                ++oReport.filesDone;
                continue;
            }
            if (renamed.outcome == RenameOutcome::TargetKept) {
                oReport.kept.push_back({sSource, KeepReason::NameTaken});
                progress.finished(0);
                continue;
            }
        }
        const CopyResult result =
            Counted(oReport, [&] { return session.copy(sSource, sTarget, progress.bytes()); });
        placed.insert(KeyOf(result.copy));
        copied.push_back({oFile.get(), result});
        progress.finished(result.bytes);
    }
    if (copied.empty()) return;

    // No source goes before every copy of the class is on disk.
    Counted(oReport, [&] { session.flush(); });

    ActionProgress deleting;
    deleting.phase = ActionPhase::Deleting;
    deleting.filesTotal = copied.size();
    for (const Copied& c : copied) {
        const clsFile& oFile = *c.file;
        const std::string sSource = FullPath(oFile);
        const std::string sTarget = sDir + oFile.FileName;
        deleting.file = sSource;
        if (onProgress && onProgress(deleting) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Delete, sSource, {}, oReport.filesDone);
        }
        ++deleting.filesDone;
        const bool bKept = Counted(oReport, [&] {
            // The copy must be of the scanned file, and the source not written to since.
            if (CheckScannedFile(oFile, sSource) == ScanMatch::Changed ||
                oFile.FileSize != c.result.bytes ||
                VersionOf(sSource, /*bFollowLinks=*/true) != c.result.source) {
                oReport.kept.push_back({sSource, KeepReason::Changed});
                return true;
            }
            // The target's name must still lead to the very file this Move wrote.
            const std::optional<FileVersion> target = VersionOf(sTarget);
            if (!target) {
                oReport.kept.push_back({sSource, KeepReason::CopyMissing});
                return true;
            }
            if (*target != c.result.copy) {
                oReport.kept.push_back({sSource, KeepReason::CopyReplaced});
                return true;
            }
            RemoveName(sSource);
            return false;
        });
        if (!bKept) ++oReport.filesDone;
    }
}

}  // namespace pairsift
