// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "actions/action_report.h"
#include "actions/progress.h"
#include "core/file_set.h"

namespace pairsift {

// Copies every record of oFiles, in set order, to FixPath(sTargetDir) + RelativePath with
// CopyFileTo (safe_copy.h): an existing file of that name is replaced in one step, a copy onto the
// file itself is refused. The set is not changed. The copies reach the disk together, once all are
// made (an existing file is still never replaced by an incomplete one); temporary files that killed
// copies left in the target directory are removed first.
//
// Each copy adds one to oReport.filesDone. The first failure ends the call: it throws
// FileActionError (operation Copy) carrying the file, its target and oReport.filesDone at that
// moment; later records are not copied. onProgress is told of each file and of the copied bytes
// (phase Copying); Cancel ends the call with ActionCancelled the same way.
void CopyFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress = {});

// Moves every record of oFiles to FixPath(sTargetDir) + RelativePath, in set order (phase Copying).
//
// A record whose name still leads to the scanned file is renamed into the target when both are on
// one file system: it is moved at once and adds one to oReport.filesDone. An existing target is
// replaced, but never by a later file of the same Move (two names that a case-insensitive target
// takes for one): that file stays, kept as KeepReason::NameTaken.
//
// Every other record (another file system, a symbolic link, a file that changed since the scan)
// is copied as CopyFilesTo does. When every copy succeeded and is on disk, their sources are
// deleted, in set order (phase Deleting), each only when it is still the scanned file of the
// length that was copied and was not written to since its copy was made (else
// KeepReason::Changed), and the target's name still leads to the very file this Move wrote (else
// KeepReason::CopyMissing or KeepReason::CopyReplaced). Each deleted source adds one to
// oReport.filesDone.
//
// A failure or cancel ends the call as CopyFilesTo and DeleteFiles do, with oReport.filesDone; it
// never loses a file: what was renamed is in the target (and counted), and while copying, no
// source of a copy is deleted.
void MoveFilesTo(const FileSet& oFiles, const std::string& sTargetDir, ActionReport& oReport,
                 const ProgressCallback& onProgress = {});

}  // namespace pairsift
