// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/copy_files.h"

#include <cstdint>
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

// A Copy is done with a file once it is copied; a Move only once the source is deleted as well.
enum class CountCopies { Yes, No };

// Copies the whole set; returns the length of each copy, in set order.
std::vector<std::int64_t> CopyAll(const FileSet& oFiles, const std::string& sDir,
                                  ActionReport& oReport, CountCopies eCount,
                                  const ProgressCallback& onProgress) {
    ActionProgress progress;
    progress.phase = ActionPhase::Copying;
    progress.filesTotal = oFiles.count();
    progress.bytesTotal = ScannedBytes(oFiles);
    std::vector<std::int64_t> nCopied;
    nCopied.reserve(oFiles.count());
    for (const FileSet::Record& oFile : oFiles) {
        const std::string sSource = FullPath(*oFile);
        const std::string sTarget = sDir + oFile->FileName;
        progress.file = sSource;
        if (onProgress && onProgress(progress) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Copy, sSource, sTarget, oReport.filesDone);
        }
        const std::int64_t nBytesBefore = progress.bytesDone;
        CopyBytesCallback onBytes;
        if (onProgress) {
            onBytes = [&](std::int64_t nDone, std::int64_t) {
                progress.bytesDone = nBytesBefore + nDone;
                return onProgress(progress);
            };
        }
        try {
            nCopied.push_back(CopyOneFile(sSource, sTarget, onBytes));
        } catch (FileActionError& e) {
            e.setFilesDone(oReport.filesDone);
            throw;
        }
        progress.bytesDone = nBytesBefore + nCopied.back();
        ++progress.filesDone;
        if (eCount == CountCopies::Yes) ++oReport.filesDone;
    }
    return nCopied;
}

}  // namespace

void CopyFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress) {
    CopyAll(oFiles, FixPath(sTargetDir), oReport, CountCopies::Yes, onProgress);
}

void MoveFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress) {
    const std::string sDir = FixPath(sTargetDir);
    const std::vector<std::int64_t> nCopied =
        CopyAll(oFiles, sDir, oReport, CountCopies::No, onProgress);

    ActionProgress progress;
    progress.phase = ActionPhase::Deleting;
    progress.filesTotal = oFiles.count();
    for (std::size_t i = 0; i < oFiles.count(); ++i) {
        const clsFile& oFile = *oFiles.records()[i];
        const std::string sSource = FullPath(oFile);
        const std::string sTarget = sDir + oFile.FileName;
        progress.file = sSource;
        progress.filesDone = i;
        if (onProgress && onProgress(progress) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Delete, sSource, {}, oReport.filesDone);
        }
        try {
            // A file that changed after the scan may have been copied at another length: then the
            // copy is not of the scanned file, and the source stays.
            if (CheckScannedFile(oFile, sSource) == ScanMatch::Changed ||
                oFile.FileSize != nCopied[i]) {
                oReport.kept.push_back({sSource, KeepReason::Changed});
                continue;
            }
            if (!CopyIsInPlace(sTarget, sSource, nCopied[i])) {
                oReport.kept.push_back({sSource, KeepReason::CopyMissing});
                continue;
            }
            RemoveName(sSource);
        } catch (FileActionError& e) {
            e.setFilesDone(oReport.filesDone);
            throw;
        }
        ++oReport.filesDone;
    }
}

}  // namespace pairsift
