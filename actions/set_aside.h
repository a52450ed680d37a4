// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "actions/action_report.h"
#include "actions/aside_dir.h"

namespace pairsift {

// Where Delete puts a Same file for a moment while it proves that the file's copy elsewhere is
// another file: a copy that vanishes or changes together with the original was the original
// itself, seen through a link or another mount.
//
// A file set aside keeps its own name and moves, by one rename on its own file system, to
//     DIR/.pairsift-aside/PID-START/NAME
// (with the platform's separator; on Windows .pairsift-aside is also hidden) where DIR is its
// directory and PID and START the id and start time of the process that moved it (ids are reused;
// the two together name one process). Both directories are made for the purpose, must belong to the
// user and be writable by nobody else (or nothing is set aside), and are removed when empty. At
// every moment the file is under its own name or under that one. A process that dies with a file
// aside (kill -9, power loss) leaves it there; the next Delete in DIR (RecoverSetAside) puts it
// back under its own name when that name is free, and otherwise reports it where it is. The scan
// does not list these directories: their names begin with '.'.
class AsideArea {
  public:
    // The area of the directory sDir (with or without the trailing separator). Makes nothing yet.
    explicit AsideArea(const std::string& sDir);
    ~AsideArea();  // removes the area's directories when they are empty
    AsideArea(const AsideArea&) = delete;
    AsideArea& operator=(const AsideArea&) = delete;

    // Moves DIR/sName aside. False when its volume has no room for that (no space or no inode
    // for the area's directories, a quota): the file is then still under its own name. Throws
    // FileActionError (operation Delete, the file's own path DIR/sName) on any other failure.
    [[nodiscard]] bool SetAside(const std::string& sName);
    // Moves it back to DIR/sName. False when that name was taken meanwhile: the file then stays
    // aside. Throws FileActionError on any other failure (the file stays aside too).
    [[nodiscard]] bool PutBack(const std::string& sName);
    // Deletes the file that is aside. Throws FileActionError naming the file by its own path,
    // DIR/sName: the caller puts it back there, and a report must name where the user finds it.
    void Remove(const std::string& sName);
    // Where sName is while it is aside.
    std::string AsidePath(const std::string& sName) const;

  private:
    void Open();
    std::string dir_;  // ends with the separator
    std::string own_;  // PID-START, as a name
    AsideDir base_;    // DIR
    AsideDir area_;    // DIR/.pairsift-aside
    AsideDir ownDir_;  // DIR/.pairsift-aside/PID-START
};

// Puts back what a process that no longer runs, or this one earlier, left aside in sDir (see
// AsideArea), and reports every such file: one that goes back under its own name is added to
// oReport.kept as {its own path, KeepReason::PutBack}; one whose name is taken stays aside and is
// added as {its aside path, KeepReason::LeftAside}. An area is left alone while its maker runs:
// a process of its id and start time (where no start time can be read, any process of its id
// that this user may signal). An older area named PID alone counts as its maker's only while a
// process of that id runs that started before the area last changed. An area that is not the
// user's own (a link, another owner's, writable by others) is left alone: nothing of ours can be
// in it. No area, nothing to
// do. Throws FileActionError (operation Delete) when an area cannot be read or a file cannot be put
// back for another reason.
void RecoverSetAside(const std::string& sDir, ActionReport& oReport);

}  // namespace pairsift
