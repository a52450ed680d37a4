// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace pairsift::bench {

// Makes (once) a directory of nFiles plain files with realistic names and sparse sizes under sBase,
// and returns its path. A finished directory is marked by a file beside it, so later runs reuse it.
std::string MakeFixture(const std::string& sBase, std::size_t nFiles);

// Makes (once) the directory that the fixture of nFiles is compared against, as a user would:
// the same names, a third of them in upper case, every seventh with a suffix the original lacks,
// every fifth one byte longer. A directory of its own, so its listing order and file identities
// are its own too.
std::string MakeComparedFixture(const std::string& sBase, std::size_t nFiles);

// Makes (once) a tree of nFolders folders of nPerFolder fixture files each, two levels deep
// ("y000/m00000/..."), as photos kept by year and month are, and returns its root.
std::string MakeTreeFixture(const std::string& sBase, std::size_t nFolders, std::size_t nPerFolder);

// Makes (once) the tree the tree fixture is compared against, as its backup: the same relative
// paths, every fourth folder and every third file name in upper case, every seventh file with a
// suffix the original lacks, every fifth one byte longer.
std::string MakeComparedTreeFixture(const std::string& sBase, std::size_t nFolders,
                                    std::size_t nPerFolder);

// Makes (once) a chain of nDepth nested folders, one file in each: a path far longer than one
// call takes.
std::string MakeDeepFixture(const std::string& sBase, std::size_t nDepth);

// Empty when the file system of sBase has room for nFiles more files (inodes and blocks, with a
// margin left for everyone else), else why not. Makes the folder sBase if need be.
std::string NoRoomFor(const std::string& sBase, std::size_t nFiles);

// Whether the fixture MakeFixture or MakeComparedFixture would make of nFiles is already made.
bool FixtureMade(const std::string& sBase, std::size_t nFiles);
bool ComparedFixtureMade(const std::string& sBase, std::size_t nFiles);

// The name of the i-th fixture file: 12 to 30 characters, like camera images, reports and backups.
std::string FixtureName(std::size_t i);

}  // namespace pairsift::bench
