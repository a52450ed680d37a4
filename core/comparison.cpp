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

std::optional<Comparison> Comparison::Refined(const FileSet& oOther, std::stop_token stop) const {
    if (!IsLoaded()) return std::nullopt;
    Comparison next;
    next.oNew_ = std::make_shared<FileSet>(*oNew_);
    next.oSame_ = std::make_shared<FileSet>(*oSame_);
    next.oDiff_ = std::make_shared<FileSet>(*oDiff_);
    // The copies share the records, so the matches found so far still point into them.
    next.oEvidence_ = oEvidence_;
    if (!next.Refine(oOther, std::move(stop))) return std::nullopt;
    return next;
}

void Comparison::Reset() noexcept {
    oEvidence_.clear();
    oNew_ = nullptr;
    oSame_ = nullptr;
    oDiff_ = nullptr;
}

}  // namespace pairsift
