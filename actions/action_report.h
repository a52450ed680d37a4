// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pairsift {

// Why a file that the action would have deleted was left where it is.
enum class KeepReason {
    Changed,       // it is no longer the file that was scanned: another size, or another file
    NoOtherCopy,   // a Same file whose only matches were itself: deleting it would lose it
    CopyMissing,   // Move: its copy is no longer in the target with the file's size
    CopyReplaced,  // Move: the target's name no longer leads to the copy this Move made
    NameTaken,     // Move or Copy: another file of the action already took its name in the target
    // Delete of a Same file, which goes ahead only when a remembered match proves to be another
    // file at that moment:
    CopyGone,       // every match has gone, or is no longer a regular file of its size
    CopyIsItself,   // every match left is the file itself (a link, or another view of it)
    CopyUnchecked,  // a match could not be examined, and none other proved to be another file
    LeftAside,      // it is under the reported temporary name, because its own name is taken
    NoRoomAside,    // its volume had no room (space, inodes, quota) to set it aside for the proof
    PutBack,        // an interrupted Delete had left it aside; it is back under its own name
    // Delete with the byte-for-byte check of Same files, and Delete to the trash:
    ContentsDiffer,  // every copy that is there holds other bytes of the same length
    Unreadable,      // a copy or the file itself could not be read to compare them (see detail)
    NoTrash,         // its volume has no trash that this user may use
};

// The reason as the reports word it, to follow a file's name: "a.txt: it has no other copy".
constexpr std::string_view KeepReasonText(KeepReason eReason) {
    switch (eReason) {
        case KeepReason::Changed:
            return "it changed after the scan";
        case KeepReason::NoOtherCopy:
            return "it has no other copy";
        case KeepReason::CopyMissing:
            return "its copy is no longer in the target directory";
        case KeepReason::CopyReplaced:
            return "its copy in the target directory was replaced or changed";
        case KeepReason::NameTaken:
            return "another file of this action already has that name in the target";
        case KeepReason::CopyGone:
            return "its copy elsewhere is gone or has changed";
        case KeepReason::CopyIsItself:
            return "its copy elsewhere is this very file under another name";
        case KeepReason::CopyUnchecked:
            return "its copy elsewhere could not be checked";
        case KeepReason::LeftAside:
            return "it was set aside under this name, and its own name is taken";
        case KeepReason::NoRoomAside:
            return "its volume had no room to set it aside while its copy was checked";
        case KeepReason::PutBack:
            return "an interrupted delete had set it aside; it was put back under its own name";
        case KeepReason::ContentsDiffer:
            return "its contents differ from every copy";
        case KeepReason::Unreadable:
            return "its contents could not be compared with a copy";
        case KeepReason::NoTrash:
            return "its volume has no trash to move it to";
    }
    return "it was kept";
}

struct KeptFile {
    std::string path;  // full path, native bytes
    KeepReason reason;
    std::string detail = {};  // what the system said, where it said something: a failed read
};

// What an action did so far. The operations add to it as they go, so one report can collect all
// classes of one action, and it still tells the truth after an operation has thrown.
struct ActionReport {
    std::size_t filesDone =
        0;  // files deleted or copied (a Move counts each file once it is moved)
    std::vector<KeptFile> kept;  // in the order met
};

}  // namespace pairsift
