// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/copy_files.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "actions/action_error.h"
#include "actions/dead_temporaries.h"
#include "actions/safe_copy.h"
#include "actions/scanned_file.h"
#include "actions/target_folders.h"
#include "core/fix_path.h"
#include "core/platform.h"

namespace pairsift {
namespace {

std::int64_t ScannedBytes(const FileSet& oFiles) {
    std::int64_t nBytes = 0;
    for (const clsFile* oFile : oFiles) nBytes += oFile->FileSize;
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
    BytesCallback bytes() {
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

// Whether the name still leads to the scanned file; a file that cannot be examined is not, and
// the copy that follows reports why.
bool IsScannedFile(const clsFile& oFile, const std::string& sPath) {
    try {
        return CheckScannedFile(oFile, sPath) == ScanMatch::Same;
    } catch (const FileActionError&) {
        return false;
    }
}

// The folders of a tree's files under the target: made as the first file needs each, and cleared
// of what killed copies left there the first time, as the target itself is.
class TargetFolders {
  public:
    explicit TargetFolders(std::string sDir) : dir_(std::move(sDir)) {}

    void prepare(const clsFile& oFile, const std::string& sSource, FileOperation eOperation) {
        const std::string sName = RelativePath(oFile);
        const std::size_t nLast = sName.rfind(platform::kSeparator);
        if (nLast == std::string_view::npos) return;  // straight in the target
        std::string sFolder = dir_ + sName.substr(0, nLast + 1);
        if (seen_.contains(sFolder)) return;  // made for an earlier file of its folder
        std::string sFailed;
        if (std::error_code ec = MakeTargetFolders(dir_, oFile, sFailed))
            throw FileActionError(eOperation, sSource, ec, sFailed);
        RemoveDeadTemporaries(sFolder);
        seen_.insert(std::move(sFolder));
    }

  private:
    std::string dir_;
    std::set<std::string> seen_;
};

}  // namespace

// Names the copies of a Copy, adding each named one to oReport.filesDone and each that met a
// file this action placed to oReport.kept; sources[i] is the source of the i-th pending copy.
void CommitCopies(CopySession& session, const std::vector<std::string>& sSources,
                  ActionReport& oReport) {
    std::vector<CommittedCopy> results;
    auto count = [&] {
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].outcome == CommittedCopy::Outcome::Placed)
                ++oReport.filesDone;
            else
                oReport.kept.push_back({sSources[i], KeepReason::NameTaken});
        }
    };
    try {
        session.commit(results);
    } catch (FileActionError& e) {
        count();
        e.setFilesDone(oReport.filesDone);
        throw;
    }
    count();
}

void CopyFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress) {
    const std::string sDir = FixPath(sTargetDir);
    CopySession session(sDir);
    CopyProgress progress(oFiles, oReport, onProgress);
    TargetFolders folders(sDir);
    std::vector<std::string> sSources;
    try {
        for (const clsFile* oFile : oFiles) {
            const std::string sSource = FullPath(*oFile);
            const std::string sTarget = sDir + RelativePath(*oFile);
            progress.start(sSource, sTarget);
            folders.prepare(*oFile, sSource, FileOperation::Copy);
            const CopyResult copied = session.copy(sSource, sTarget, progress.bytes());
            sSources.push_back(sSource);
            progress.finished(copied.bytes);
        }
    } catch (FileActionError& e) {
        // What was copied before the failure or cancel is complete: it gets its names and counts,
        // as the message says. A failure to name them is the one the user must hear of.
        CommitCopies(session, sSources, oReport);
        e.setFilesDone(oReport.filesDone);
        throw;
    }
    CommitCopies(session, sSources, oReport);
}

void MoveFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress) {
    const std::string sDir = FixPath(sTargetDir);
    CopySession session(sDir);
    CopyProgress progress(oFiles, oReport, onProgress);
    struct Copied {
        const clsFile* file;
        CopyResult result;
    };
    std::vector<Copied> copied;
    TargetFolders folders(sDir);

    for (const clsFile* oFile : oFiles) {
        const std::string sSource = FullPath(*oFile);
        const std::string sTarget = sDir + RelativePath(*oFile);
        progress.start(sSource, sTarget);
        Counted(oReport, [&] { folders.prepare(*oFile, sSource, FileOperation::Move); });
        // Within one file system the scanned file itself moves: nothing to copy, nothing to lose.
        // A file that changed since the scan is copied instead, and kept below. A rename never
        // replaces a file this Move placed (two names a case-insensitive target takes for one).
        if (IsScannedFile(*oFile, sSource)) {
            const RenameResult renamed = Counted(oReport, [&] {
                return RenameFile(sSource, sTarget, [&](const FileVersion& inTheWay) {
                    return !session.placedHere(inTheWay);
                });
            });
            if (renamed.outcome == RenameOutcome::Renamed) {
                session.notePlaced(renamed.file);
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
        // A failure here leaves the copies of the class unnamed, and the session removes them:
        // every source of one is still where it was.
        const CopyResult result =
            Counted(oReport, [&] { return session.copy(sSource, sTarget, progress.bytes()); });
        copied.push_back({oFile, result});
        progress.finished(result.bytes);
    }
    if (copied.empty()) return;

    // No source goes before every copy of the class is on disk under its name. A failure to name
    // or flush them deletes no source: what has its name is a copy, the source is still there.
    std::vector<CommittedCopy> results;
    Counted(oReport, [&] { session.commit(results); });

    ActionProgress deleting;
    deleting.phase = ActionPhase::Deleting;
    deleting.filesTotal = copied.size();
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const clsFile& oFile = *copied[i].file;
        const CopyResult& c = copied[i].result;
        const std::string sSource = FullPath(oFile);
        const std::string sTarget = sDir + RelativePath(oFile);
        deleting.file = sSource;
        if (onProgress && onProgress(deleting) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Delete, sSource, {}, oReport.filesDone);
        }
        ++deleting.filesDone;
        if (results[i].outcome == CommittedCopy::Outcome::NameTaken) {
            oReport.kept.push_back({sSource, KeepReason::NameTaken});
            continue;
        }
        const FileVersion& placedCopy = results[i].copy;
        const bool bKept = Counted(oReport, [&] {
            // The copy must be of the scanned file, and the source not written to since.
            if (CheckScannedFile(oFile, sSource) == ScanMatch::Changed ||
                oFile.FileSize != c.bytes ||
                VersionOf(sSource, /*bFollowLinks=*/true) != c.source) {
                oReport.kept.push_back({sSource, KeepReason::Changed});
                return true;
            }
            // The target's name must still lead to the very file this Move wrote.
            const std::optional<FileVersion> target = VersionOf(sTarget);
            if (!target) {
                oReport.kept.push_back({sSource, KeepReason::CopyMissing});
                return true;
            }
            if (*target != placedCopy) {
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
