// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "actions/action_report.h"
#include "actions/progress.h"
#include "core/classify.h"
#include "core/file_set.h"

namespace pairsift {

// How a Delete removes, and how sure it must be of a Same file's copy.
struct DeleteMode {
    enum class Removal { Unlink, Trash };
    enum class SameCheck { Size, Contents };
    Removal removal = Removal::Unlink;
    SameCheck sameCheck = SameCheck::Size;
};

// Deletes the file of every record of oFiles (FullPath), in set order. The set is not changed.
//
// A record is deleted only when its name still leads to the file that was scanned (a regular file
// of FileSize bytes and, when the record knows it, the same Identity); otherwise the file is kept
// and added to oReport.kept as KeepReason::Changed. A symbolic link is removed, not the file it
// points to. Unlinked without pEvidence, the files of one directory are looked at and removed by
// its descriptor, opened when the first of its records comes: a directory renamed away while the
// Delete is in it keeps being the one worked in, so only the files scanned there can go, never a
// file of another directory put under its name.
//
// With pEvidence (pass it for the Same class) a file is deleted only when, at that moment, one of
// its remembered matches of its size proves to be another file (CheckCopy, scanned_file.h): checked
// once before, and once more while the file is set aside under a temporary name (set_aside.h), so
// that a copy which is the file itself vanishes or shows itself. Only then is the file removed;
// otherwise it is put back and kept: KeepReason::NoOtherCopy when every match was known to be the
// file itself when compared, CopyIsItself, CopyGone or CopyUnchecked for what the check found, and
// LeftAside (with the aside path) when its own name was taken while it was aside, NoRoomAside when
// its volume had no room to set it aside (the next file is then tried). Before the first file of a
// directory, what an interrupted Delete left aside there is put back and reported
// (RecoverSetAside); a file put back so and then deleted by this call is no longer reported.
// Before the first removal that relies on a copy, that copy is put on disk (CopyFlush,
// flush_copies.h); a flush that fails ends the call at that file, which stays.
//
// With Removal::Trash each file goes to its volume's trash (MoveToTrash, trash.h) instead of being
// unlinked, after the same checks; where the volume has no trash this user may use (or its trash
// turns out to lie across a mount), the files of that directory are kept as KeepReason::NoTrash;
// so is a single file its trash cannot hold (too large for it), and the next file is tried.
// With SameCheck::Contents (and pEvidence) a Same file goes only when, besides the proof above, its
// bytes equal those of a copy that passed it and neither file was written to from the comparison
// until the file goes (length, modification and change time unmoved): KeepReason::ContentsDiffer
// when every such copy differs, KeepReason::Unreadable (with the system's words in detail) when
// none was equal and one could not be read, Changed or CopyGone when the file or its copy was
// written to meanwhile.
//
// Each deleted file adds one to oReport.filesDone. The first failure (a file that has gone, a
// directory that refuses) ends the call: it throws FileActionError (operation Delete, or Trash for
// a move to the trash that failed) carrying the file (by its own path whenever it is back there)
// and oReport.filesDone at that moment, and
// later records are not touched. onProgress is asked before each file (phase Deleting) and, while
// contents are compared, after each block of them (bytes count the compared length of the files,
// bytesTotal the Same files' lengths); Cancel ends the call with ActionCancelled the same way
// (operation Read when it came while comparing).
void DeleteFiles(const FileSet& oFiles, ActionReport& oReport, const Evidence* pEvidence = nullptr,
                 const ProgressCallback& onProgress = {}, DeleteMode oMode = {});

}  // namespace pairsift
