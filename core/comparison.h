// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The state the main window shows: the original directory's files in three classes, New, Same
// Size and Different Size, and the evidence of every comparison that made them.
//
// The rules live here, so that the evidence belongs by construction to the sets it was gathered
// for:
// - Absent at start and after Reset: all three sets null, the evidence empty.
// - Start takes a scan of the original directory: every record New, the other two classes empty,
//   no evidence. A scan without files (or none) starts nothing and changes nothing.
// - Refine compares the classes against another directory's set (Classify) and adds its matches
//   to the evidence. Nothing loaded, or a requested stop, changes nothing; so does a failure.
// - RefineUndoably does the same and keeps what it takes to go back, so that a caller can finish
//   what goes with the new state (the sorted lists) and then keep it, or undo it (a Cancel): what
//   the comparison moved, as record numbers, and where the evidence stood, not a copy of the sets
//   or of their records, which at a million files would be tens of megabytes more at the step's
//   peak.
//
// Every record of the scan is in exactly one class while loaded. The sets are shared for reading
// (lists, actions, tooltips); only these members change them.

#include <optional>
#include <stop_token>
#include <vector>

#include "core/classify.h"
#include "core/file_set.h"

namespace pairsift {

class Comparison {
  public:
    Comparison() = default;
    // Not copied: a copy would share the sets, and refining one would change the other.
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;
    Comparison(Comparison&&) noexcept = default;
    Comparison& operator=(Comparison&&) noexcept = default;

    // True from a Start that took a scan until Reset.
    bool IsLoaded() const { return oNew_ != nullptr; }

    // Starts over from oScan: it becomes the New class itself (not a copy). Returns false, and
    // changes nothing, when oScan is null or empty.
    bool Start(FileSetPtr oScan);

    // Refines the classes against oOther. Returns true when applied; false, with the state as it
    // was, when nothing is loaded or stop was requested. When it throws (std::bad_alloc) the state
    // is as it was too.
    bool Refine(const FileSet& oOther, std::stop_token stop = {});

    // Refine, keeping what undoes it until KeepRefinement or UndoRefinement (one at a time: a
    // second call first keeps the one before). Answers as Refine; false keeps nothing to undo.
    bool RefineUndoably(const FileSet& oOther, std::stop_token stop = {});
    // Forgets how to undo the last RefineUndoably: its result stands.
    void KeepRefinement() noexcept;
    // Puts the classes and the evidence back as they were before the last RefineUndoably, records
    // in the same order, in the same set objects. Nothing to undo, nothing happens. Throws
    // std::bad_alloc when the sets cannot be made again; the refined state then stands.
    void UndoRefinement();

    // What the last RefineUndoably moved, while it can still be undone and the sets have not
    // changed since; null otherwise.
    [[nodiscard]] const ClassifyMoves* LastMoves() const {
        return before_ && !before_->records ? &before_->moves : nullptr;
    }

    // Back to the start: the sets released, the evidence cleared.
    void Reset() noexcept;

    // The classes (null while absent) and the matches that every comparison since Start saw.
    const FileSetPtr& New() const { return oNew_; }
    const FileSetPtr& Same() const { return oSame_; }
    const FileSetPtr& Diff() const { return oDiff_; }
    const Evidence& evidence() const { return oEvidence_; }

  private:
    FileSetPtr oNew_, oSame_, oDiff_;
    Evidence oEvidence_;
    // What UndoRefinement goes back to.
    struct Before {
        ClassifyMoves moves;  // what the refinement moved
        // The records, once the sets changed again after it (Start, Refine).
        std::optional<ClassesBefore> records;
        bool bNewKeyed = false;
        Evidence::Mark evidence;
    };
    std::optional<Before> before_;
    void HoldRecordsBefore();
};

}  // namespace pairsift
