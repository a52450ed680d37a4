// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/file_record.h"
#include "core/scan.h"
#include "core/shared_text.h"
#include "core/stable_blocks.h"

namespace pairsift {

// The records of one scan side by side, with their names back to back beside them, in one object
// that every handed-out record keeps alive (aliasing shared_ptr): no allocation and no reference
// count per record. StableBlocks never moves what it holds, so the records can be pointed to as
// they come.
//
// Records made on several threads at once go to parts of their own, one per thread, which the
// store keeps alive with the rest; then the order the records were read in is not the order they
// lie in, and only the caller knows it.
using RecordBlocks = StableBlocks<clsFile>;
struct RecordPart {
    RecordPart() = default;
    explicit RecordPart(std::size_t nLastTextBlock) : texts(nLastTextBlock) {}
    RecordBlocks records;
    TextArena texts;
};
struct RecordStore : RecordPart {
    std::vector<std::unique_ptr<RecordPart>> parts;
};

// The set a scan gives of its records (listed: in the order read, all in store), each keyed by
// its name: of two names equal under the fold only the first is kept, and the others go, in
// order, to pLeftOut when given (see ScanDirectory). Built on every core at once; with no room
// for that, one record after another as far as they go, and an account of the left-out cut short
// rather than the set. This form is for records that lie in store->records in the order read.
// hashes, when given, are those of the listed records' names, in order.
[[nodiscard]] FileSetPtr KeyedSetOf(const std::shared_ptr<RecordStore>& store,
                                    FileSet::Records listed, std::vector<LeftOutFile>* pLeftOut,
                                    KeyHashes hashes = {});
// The same for records anywhere in store: recordAt(i) is listed[i], for what KeyedSetOf still
// needs once listed has gone into the set.
[[nodiscard]] FileSetPtr KeyedSetOf(const std::shared_ptr<RecordStore>& store,
                                    FileSet::Records listed, std::vector<LeftOutFile>* pLeftOut,
                                    KeyHashes hashes,
                                    const std::function<const clsFile&(std::size_t)>& recordAt);

}  // namespace pairsift
