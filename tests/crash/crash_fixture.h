// SPDX-License-Identifier: GPL-3.0-or-later
// What one crash-state run of an action starts from: which files, of what length, with which
// bytes. Everything follows from the action, the number of files and a seed, so the program that
// checks a crash state derives the same expectations as the one that ran the action, and no list
// of them has to be kept anywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairsift::crash {

enum class Action {
    Copy,          // src -> dst on one volume
    CopyAcross,    // src on the first volume -> dst on the second
    Move,          // src -> dst on one volume: renames
    MoveAcross,    // src on the first volume -> dst on the second: copies, then deletes
    Delete,        // Delete of Same files in orig, whose copies in copies were never flushed
    DeleteAcross,  // the same with the copies on the second volume
    SaveList,      // two list files in lists: one new name, one that replaces an old list
};

std::optional<Action> ActionNamed(std::string_view sName);
const char* NameOf(Action eAction);
// Whether the action works across two volumes (its target lies on the second).
bool UsesTwoVolumes(Action eAction);

// The directories of the fixture, relative to a volume's root.
inline constexpr const char* kSource = "src";
inline constexpr const char* kTarget = "dst";
inline constexpr const char* kOrig = "orig";
inline constexpr const char* kCopies = "copies";
inline constexpr const char* kLists = "lists";

struct FileSpec {
    std::string name;
    std::size_t size = 0;     // of the source (Copy, Move), the original (Delete), the list
    std::size_t oldSize = 0;  // of the file that already has the name in the target; 0: none
};

// The files of one run, in the order the action is given them. Copy and Move interleave free names
// with names the target already holds (every third), so that replacing a file, which flushes it
// first, comes after copies that took free names.
std::vector<FileSpec> Layout(Action eAction, unsigned nFiles, unsigned nSeed);

// The bytes of one version of a file: tag names it ("f03.bin/new"), size its length.
std::string Content(const std::string& sTag, std::size_t nSize);
std::string NewTag(const FileSpec& oFile);
std::string OldTag(const FileSpec& oFile);

// A file whose data reaches the disk only when something flushes its file system: it shows when a
// crash state was taken after an outside sync. Each generation has its own name and bytes.
std::string SentinelName(unsigned nGeneration);
inline constexpr std::size_t kSentinelSize = 64 * 1024;

}  // namespace pairsift::crash
