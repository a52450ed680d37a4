// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// PendingFile: a new hidden file beside its target, written complete before it takes the target's
// name, and removed when it goes without having taken it (named as dead_temporaries.h says). One
// idea, one class per platform: safe_copy_temp.h (POSIX) and win_file.h (Windows, win::PendingFile,
// named pairsift::PendingFile here). This header chooses the half; both have these members, so
// that what is written over them (list_file.cpp, pending_copy.cpp, safe_copy.cpp) is written once:
//
//   static PendingFile Create(sDir, nMode, ec, eKind)
//                                               new in sDir (POSIX: permission bits nMode less the
//                                               umask; Kind::Unnamed: without a name where the file
//                                               system allows); !valid() and ec set on failure
//   write(sData, ec)                            all of sData, or false with ec set
//   keep(nBits, ec)                             the bits of the file it replaces (POSIX: permission
//                                               bits; Windows: attributes); nullopt: a new file's
//   flush(ec)                                   its data and metadata on disk
//   place(sTarget, bFlushBeforeReplace, ec)     takes the name sTarget, replacing a file there in
//                                               one step
//   placeIfFree(sTarget, bTaken, ec)            takes the name sTarget only if no file has it
//                                               (as the file system judges names); bTaken: it had
//   flushName(ec)                               the name it took on disk
//   closeDescriptor(ec)                         closes a named file whose writing is done; it
//                                               keeps its name and can still be placed

#ifdef _WIN32
#include "actions/win_file.h"

namespace pairsift {
using win::PendingFile;
}  // namespace pairsift
#else
#include "actions/safe_copy_temp.h"
#endif
