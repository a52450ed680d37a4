// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "actions/file_version.h"
#include "actions/progress.h"

namespace pairsift {

// What one copy did.
struct CopyResult {
    std::int64_t bytes = 0;  // the number of bytes copied: the source's length
    FileVersion source;      // the source as it was copied
    FileVersion copy;        // the copy as it was placed, taken right after it got its name
};

// Copies the file sSource to sTarget, replacing an existing target in one step. On return the copy
// is complete, of the source's length, with the source's modification time and permission bits,
// and on disk with its name.
//
// - The bytes go into a new file in the target's directory that has no name (or a hidden one where
//   the file system cannot do without) until it is complete; only then does it take the target's
//   name. On any failure or cancel it is removed and an existing target is left exactly as it was.
// - A target that is the source itself, in any spelling ("d/./x", "d//x", a symbolic or hard link,
//   another case on a case-insensitive file system), is refused with ActionErrc::SameFile.
// - A target name taken by a directory fails with std::errc::is_a_directory; a missing target
//   directory with the system's reason; a copy beyond the process's file size limit with
//   std::errc::file_too_large. A source that is written to during the copy (its length or its
//   modification or change time moves) fails with ActionErrc::SourceChanged.
//
// Throws FileActionError (operation Copy, path sSource, target sTarget, no count) on a failure, and
// ActionCancelled when onBytes answered Cancel.
CopyResult CopyFileTo(const std::string& sSource, const std::string& sTarget,
                      const BytesCallback& onBytes = {});

// CopyFileTo, for a caller that needs only the length.
std::int64_t CopyOneFile(const std::string& sSource, const std::string& sTarget,
                         const BytesCallback& onBytes = {});

// What commit() did with one copy, in the order the copies were made.
struct CommittedCopy {
    enum class Outcome {
        Placed,     // the copy now has its target name
        NameTaken,  // not placed: the name leads to a file this session placed; the copy is gone
    };
    Outcome outcome = Outcome::Placed;
    FileVersion copy;  // Placed: the copy as it was placed
};

// Copies into one target directory that reach the disk together, and never give a name to data
// that is not on disk. Each copy is written complete into a hidden file beside its target;
// commit() flushes the target's file system once for all of them, only then gives each its name,
// and flushes the names. So a power cut leaves every target name either as it was or holding its
// complete copy. Opening a session also removes the temporary files that copies killed earlier left
// in that directory (RemoveDeadTemporaries); destroying it removes the hidden files of copies not
// committed.
//
// A session never replaces a file it has placed itself (or was told of, notePlaced), whatever the
// target file system's rules for names: where it folds case or normalisation, two sources that the
// program keeps apart land on one name, and the second must not replace the first. The check is by
// the identity of the file the target name leads to (device and inode, or volume and file id).
struct VolumeAnchor;  // what the platform needs to flush the target's file system
class PendingCopy;    // one copy under its hidden name (pending_copy.h)

class CopySession {
  public:
    explicit CopySession(std::string sDir);
    ~CopySession();
    CopySession(const CopySession&) = delete;
    CopySession& operator=(const CopySession&) = delete;

    // Copies sSource completely into a hidden file of the directory, to take the name sTarget (in
    // the directory) at the next commit(). Refuses and fails as CopyFileTo does, and leaves the
    // target's visible names as they were. result.copy is the hidden file as written.
    CopyResult copy(const std::string& sSource, const std::string& sTarget,
                    const BytesCallback& onBytes = {});

    // Puts the pending copies on disk, then gives each its name in the order they were made (free
    // names first without replacing; a taken name is replaced in one step unless it leads to a
    // file this session placed), then flushes the names. Appends one CommittedCopy per copy to
    // results as it goes.
    //
    // Throws FileActionError (operation Copy, the copy's source and target) when a flush or a name
    // fails. results then holds the copies that are named and on disk: none when a flush failed,
    // those before the failing one when a name failed. The copies not named are removed.
    void commit(std::vector<CommittedCopy>& results);

    // Whether version is of a file this session placed.
    [[nodiscard]] bool placedHere(const FileVersion& version) const;
    // Records a file placed in the directory by other means (a rename), for placedHere.
    void notePlaced(const FileVersion& version);

  private:
    std::string dir_;
    std::unique_ptr<VolumeAnchor> anchor_;
    std::vector<PendingCopy> pending_;
    std::unordered_set<FileId, FileIdHash> placed_;
};

// How RenameFile ended.
enum class RenameOutcome {
    Renamed,     // sTarget now names the file; sSource is gone
    NeedsCopy,   // not renamed: another file system, or the source name is a symbolic link
    TargetKept,  // not renamed: mayReplace refused the file that already has the target's name
};

struct RenameResult {
    RenameOutcome outcome = RenameOutcome::NeedsCopy;
    FileVersion file;  // Renamed: the file as it was placed; TargetKept: the file in the way
};

// Moves the regular file sSource to sTarget by renaming it, when both are on one file system. An
// existing target is replaced in one step, unless mayReplace (given the version of the file in the
// way) says no. A target that is the source itself is refused with ActionErrc::SameFile, a
// directory in the way with std::errc::is_a_directory. Throws FileActionError (operation Move,
// path sSource, target sTarget) on any other failure; nothing has changed then.
RenameResult RenameFile(const std::string& sSource, const std::string& sTarget,
                        const std::function<bool(const FileVersion&)>& mayReplace);

}  // namespace pairsift
