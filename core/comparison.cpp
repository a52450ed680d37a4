// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/comparison.h"

#include <memory>
#include <utility>

namespace pairsift {

bool Comparison::Start(FileSetPtr oScan) {
    if (!oScan || oScan->empty()) return false;
    // Made before anything changes: when it throws, the old state stands.
    FileSetPtr oSame = FileSet::create();
    FileSetPtr oDiff = FileSet::create();
    oEvidence_.clear();
    oNew_ = std::move(oScan);
    oSame_ = std::move(oSame);
    oDiff_ = std::move(oDiff);
    return true;
}

bool Comparison::Refine(const FileSet& oOther, std::stop_token stop) {
    if (!IsLoaded()) return false;
    // Classify is all or nothing itself, the evidence included.
    return Classify(*oNew_, *oSame_, *oDiff_, oOther, &oEvidence_, std::move(stop));
}

namespace {

std::vector<FileSet::Record> RecordsOf(const FileSet& oSet) {
    std::vector<FileSet::Record> records;
    records.reserve(oSet.count());
    for (std::size_t i = 1; i <= oSet.count(); ++i) records.push_back(oSet.item(i));
    return records;
}

// A set of these records in this order, keyed by name when bKeyed, as a scan keys them.
FileSetPtr SetOf(const std::vector<FileSet::Record>& records, bool bKeyed) {
    FileSetPtr oSet = FileSet::create();
    oSet->reserve(records.size(), bKeyed);
    for (const FileSet::Record& oFile : records) {
        // Every name was once in a set keyed like this one: none can be refused.
        (void)(bKeyed ? oSet->append(oFile, oFile->FileName) : oSet->append(oFile));
    }
    return oSet;
}

}  // namespace

bool Comparison::RefineUndoably(const FileSet& oOther, std::stop_token stop) {
    KeepRefinement();
    if (!IsLoaded()) return false;
    Before before{RecordsOf(*oNew_), RecordsOf(*oSame_), RecordsOf(*oDiff_),
                  oNew_->everyRecordKeyed(), oEvidence_.mark()};
    if (!Refine(oOther, std::move(stop))) return false;
    before_ = std::move(before);
    return true;
}

void Comparison::KeepRefinement() noexcept {
    before_.reset();
}

void Comparison::UndoRefinement() {
    if (!before_) return;
    // Made before anything changes: when it throws, the refined state stands.
    FileSetPtr oNew = SetOf(before_->news, before_->bNewKeyed);
    // Keyed too, which keeps each name's fold as the refinement's own sets kept it.
    FileSetPtr oSame = SetOf(before_->sames, before_->bNewKeyed);
    FileSetPtr oDiff = SetOf(before_->diffs, before_->bNewKeyed);
    oEvidence_.rollBack(before_->evidence);
    // Into the very set objects, so whoever holds one sees it as it was.
    *oNew_ = std::move(*oNew);
    *oSame_ = std::move(*oSame);
    *oDiff_ = std::move(*oDiff);
    before_.reset();
}

void Comparison::Reset() noexcept {
    before_.reset();
    oEvidence_.clear();
    oNew_ = nullptr;
    oSame_ = nullptr;
    oDiff_ = nullptr;
}

}  // namespace pairsift
