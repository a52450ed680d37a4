// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/delete_files.h"

#include "actions/action_error.h"
#include "actions/scanned_file.h"

namespace pairsift {

void DeleteFiles(const FileSet& oFiles, ActionReport& oReport, const OtherCopies* oOtherCopies,
                 const ProgressCallback& onProgress) {
    ActionProgress progress;
    progress.phase = ActionPhase::Deleting;
    progress.filesTotal = oFiles.count();
    for (const FileSet::Record& oFile : oFiles) {
        const std::string sPath = FullPath(*oFile);
        progress.file = sPath;
        if (onProgress && onProgress(progress) == ProgressAnswer::Cancel) {
            throw ActionCancelled(FileOperation::Delete, sPath, {}, oReport.filesDone);
        }
        ++progress.filesDone;
        if (oOtherCopies && !oOtherCopies->contains(oFile.get())) {
            oReport.kept.push_back({sPath, KeepReason::NoOtherCopy});
            continue;
        }
        try {
            if (CheckScannedFile(*oFile, sPath) == ScanMatch::Changed) {
                oReport.kept.push_back({sPath, KeepReason::Changed});
                continue;
            }
            RemoveName(sPath);
        } catch (FileActionError& e) {
            e.setFilesDone(oReport.filesDone);
            throw;
        }
        ++oReport.filesDone;
    }
}

}  // namespace pairsift
