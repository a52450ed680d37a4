// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/comparison.h"

#include <memory>
#include <utility>

namespace pairsift {

bool Comparison::Start(FileSetPtr oScan) {
    if (!oScan || oScan->empty()) return false;
    HoldRecordsBefore();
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
    HoldRecordsBefore();
    // Classify is all or nothing itself, the evidence included.
    return Classify(*oNew_, *oSame_, *oDiff_, oOther, &oEvidence_, std::move(stop));
}

namespace {

// A set of these records in this order, keyed by name when bKeyed, as a scan keys them.
FileSetPtr SetOf(const std::vector<FileSet::Record>& records, bool bKeyed) {
    FileSetPtr oSet = FileSet::create();
    oSet->reserve(records.size(), bKeyed);
    for (const FileSet::Record& oFile : records) {
        // Every name was once in a set keyed like this one: none can be refused.
        (void)(bKeyed ? oSet->append(oFile, RelativePath(*oFile)) : oSet->append(oFile));
    }
    return oSet;
}

}  // namespace

bool Comparison::RefineUndoably(const FileSet& oOther, std::stop_token stop) {
    KeepRefinement();
    if (!IsLoaded()) return false;
    // Only what moved is kept, as numbers the comparison gives back, not the records: the sets
    // hold those, and the moves are found when it is undone.
    Before before{ClassifyMoves(), std::nullopt, oNew_->everyRecordKeyed(), oEvidence_.mark()};
    if (!Classify(*oNew_, *oSame_, *oDiff_, oOther, &oEvidence_, std::move(stop), &before.moves))
        return false;
    before_ = std::move(before);
    return true;
}

void Comparison::HoldRecordsBefore() {
    // The moves fit only the sets as the refinement left them; before they change again, what the
    // moves tell is turned into the records themselves (a rare case: a caller keeps or undoes a
    // refinement before its next step).
    if (!before_ || before_->records) return;
    before_->records = RecordsBefore(*oNew_, *oSame_, *oDiff_, before_->moves);
    before_->moves.clear();
}

void Comparison::KeepRefinement() noexcept {
    before_.reset();
}

void Comparison::UndoRefinement() {
    if (!before_) return;
    // Made before anything changes: when it throws, the refined state stands.
    std::optional<ClassesBefore> found;
    if (!before_->records) found = RecordsBefore(*oNew_, *oSame_, *oDiff_, before_->moves);
    const ClassesBefore& records = before_->records ? *before_->records : *found;
    FileSetPtr oNew = SetOf(records.news, before_->bNewKeyed);
    // Keyed too, which keeps each name's fold as the refinement's own sets kept it.
    FileSetPtr oSame = SetOf(records.sames, before_->bNewKeyed);
    FileSetPtr oDiff = SetOf(records.diffs, before_->bNewKeyed);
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
