// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "actions/action_report.h"
#include "actions/progress.h"
#include "core/classify.h"
#include "core/file_set.h"

namespace pairsift {

// Deletes the file of every record of oFiles (FullPath), in set order. The set is not changed.
//
// A record is deleted only when its name still leads to the file that was scanned (a regular file
// of FileSize bytes and, when the record knows it, the same Identity); otherwise the file is kept
// and added to oReport.kept as KeepReason::Changed. When oOtherCopies is given (pass it for the
// Same class), a record that is not in it is kept as KeepReason::NoOtherCopy: all its matches were
// the file itself. A symbolic link is removed, not the file it points to.
//
// Each deleted file adds one to oReport.filesDone. The first failure (a file that has gone, a
// directory that refuses) ends the call: it throws FileActionError (operation Delete) carrying the
// file and oReport.filesDone at that moment, and later records are not touched. onProgress is asked
// before each file (phase Deleting); Cancel ends the call with ActionCancelled the same way.
void DeleteFiles(const FileSet& oFiles, ActionReport& oReport,
                 const OtherCopies* oOtherCopies = nullptr,
                 const ProgressCallback& onProgress = {});

}  // namespace pairsift
