// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/shared_text.h"

namespace pairsift {

// Which file on disk a name led to when it was scanned (a hash of device and inode). Two names with
// different identities are different files; equal identities may, very rarely, be a hash collision,
// so an equal identity is only ever used to keep a file, never to remove one. 0 means unknown.
using FileIdentity = std::uint64_t;

// One file of a scanned directory. A plain record: the scan fills it in and nothing changes it
// after. Records are shared between sets, and a set hands them out as std::shared_ptr<const
// clsFile>. 32 bytes: a scan's records borrow their names and their directory from the scan's own
// store, and a record made anywhere else holds counted copies (see SharedText).
struct clsFile {
    // The name exactly as listed, in the platform's native bytes: the bare name, or, for a file
    // of a tree (ScanTree), its path below the scanned directory (components joined by the
    // platform's separator; see record_place.h).
    SharedText FileName;
    std::int64_t FileSize = 0;  // length in bytes at scan time; 0 when it could not be read
    SharedText FilePath;  // the scanned directory, ending with the separator (see FixPath)
    FileIdentity Identity = 0;  // the file the name led to at scan time; 0 when unknown
};
static_assert(sizeof(clsFile) <= 32, "a million records are held at once: keep them small");

// The record's full path: FilePath immediately followed by FileName (FilePath ends with the
// separator).
inline std::string FullPath(const clsFile& oFile) {
    return oFile.FilePath + oFile.FileName.view();
}

}  // namespace pairsift
