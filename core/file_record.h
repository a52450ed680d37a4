// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/shared_text.h"

namespace pairsift {

// Which file on disk a name led to when it was scanned (a hash of device and inode, 48 bits of it
// kept, see platform::IdentityFrom). Two names with different identities are different files;
// equal identities may, very rarely, be a hash collision, so an equal identity is only ever used
// to keep a file, never to remove one. 0 means unknown.
using FileIdentity = std::uint64_t;
inline constexpr FileIdentity kIdentityBits = (FileIdentity{1} << 48) - 1;

// One file of a scanned directory. A plain record: the scan fills it in and nothing changes it
// after. Records are shared between sets, and a set hands them out as std::shared_ptr<const
// clsFile>. 32 bytes: a scan's records borrow their names and their folders from the scan's own
// store, and a record made anywhere else holds counted copies (see SharedText).
//
// A file of a tree (ScanTree) is matched by its path below the scanned directory, its relative
// path. Its record keeps the folders of that path in FilePath, shared by the folder's files, and
// the last SubfolderBytes bytes of FilePath are they; or, in the other form, which any record may
// take (a folder path too long for SubfolderBytes, a record made by hand), FilePath is the scanned
// directory and FileName holds the whole relative path. RelativePath gives the same either way.
struct clsFile {
    // The name exactly as listed, in the platform's native bytes: the bare name, or, in a tree's
    // record of the second form, its relative path (components joined by the platform's
    // separator; see record_place.h).
    SharedText FileName;
    std::int64_t FileSize = 0;  // length in bytes at scan time; 0 when it could not be read
    // The file's folder, ending with the separator (see FixPath): the scanned directory followed
    // by the relative folder that is the last SubfolderBytes bytes.
    SharedText FilePath;
    FileIdentity Identity : 48 = 0;         // the file the name led to at scan time; 0 when unknown
    std::uint64_t SubfolderBytes : 16 = 0;  // 0 for a file of the scanned directory itself
};
static_assert(sizeof(clsFile) <= 32, "a million records are held at once: keep them small");
inline constexpr std::size_t kMostSubfolderBytes = 0xFFFF;

// The record's full path: FilePath immediately followed by FileName (FilePath ends with the
// separator).
inline std::string FullPath(const clsFile& oFile) {
    return oFile.FilePath + oFile.FileName.view();
}

// The folders of the relative path that FilePath keeps, ending with the separator; "" for a file
// of the scanned directory itself and for a record of the second form.
inline std::string_view SubfolderOf(const clsFile& oFile) {
    const std::string_view sPath = oFile.FilePath;
    return sPath.substr(sPath.size() - oFile.SubfolderBytes);
}

// The directory the record was scanned from, ending with the separator.
inline std::string_view ScannedDirOf(const clsFile& oFile) {
    const std::string_view sPath = oFile.FilePath;
    return sPath.substr(0, sPath.size() - oFile.SubfolderBytes);
}

// The record's path below the scanned directory: what a set keys it by, the lists show and a
// Copy recreates under the target. A bare name for a file of the scanned directory itself.
inline std::string RelativePath(const clsFile& oFile) {
    std::string sPath(SubfolderOf(oFile));
    return sPath.append(oFile.FileName.view());
}

// The record's relative path as one text: its name itself when it keeps no folder apart,
// otherwise made in sBuffer, which the caller reuses (no allocation per record once it is large).
inline std::string_view RelativePathIn(const clsFile& oFile, std::string& sBuffer) {
    if (oFile.SubfolderBytes == 0) return oFile.FileName.view();
    sBuffer.assign(SubfolderOf(oFile)).append(oFile.FileName.view());
    return sBuffer;
}

// Whether sText is the record's relative path, without making it.
inline bool IsRelativePath(const clsFile& oFile, std::string_view sText) {
    const std::string_view sSub = SubfolderOf(oFile);
    return sText.size() == sSub.size() + oFile.FileName.size() && sText.starts_with(sSub) &&
           sText.substr(sSub.size()) == oFile.FileName.view();
}

}  // namespace pairsift
