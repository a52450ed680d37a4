// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "actions/action_report.h"
#include "actions/progress.h"
#include "core/file_set.h"

namespace pairsift {

// Copies every record of oFiles, in set order, to FixPath(sTargetDir) + FileName with CopyOneFile
// (safe_copy.h): an existing file of that name is replaced in one step, a copy onto the file itself
// is refused. The set is not changed.
//
// Each copy adds one to oReport.filesDone. The first failure ends the call: it throws
// FileActionError (operation Copy) carrying the file, its target and oReport.filesDone at that
// moment; later records are not copied. onProgress is told of each file and of the copied bytes
// (phase Copying); Cancel ends the call with ActionCancelled the same way.
void CopyFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress = {});

// Moves every record of oFiles to FixPath(sTargetDir) + FileName in two phases: first the whole set
// is copied as CopyFilesTo does (phase Copying); only when every copy succeeded are the sources
// deleted, in set order (phase Deleting). A failure or cancel while copying therefore deletes
// nothing of the set.
//
// A source is deleted only when it is still the scanned file (as DeleteFiles checks) of the length
// that was copied, and its copy is still in the target with that length; otherwise it is kept and
// added to oReport.kept (KeepReason::Changed or KeepReason::CopyMissing). Each moved file adds one
// to oReport.filesDone. Throws as CopyFilesTo and DeleteFiles do, with oReport.filesDone.
void MoveFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress = {});

}  // namespace pairsift
