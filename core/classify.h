// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/bulk_vector.h"
#include "core/file_set.h"

namespace pairsift {

class Evidence;
class ClassifyMoves;

// The fewest records (of the four sets together) worth a thread of their own: a smaller
// comparison runs on the calling thread alone, where starting threads would cost more than they
// save.
inline constexpr std::size_t kClassifyRecordsPerThread = 16384;

// One comparison of the original directory's classes against the set of another directory, oOther.
//
// For each record X of oOther, in order: every record of oSame whose name matches X's (FoldName)
// with another size moves to oDiff; then every record of oNew with a matching name moves to oSame
// when its size equals X's, otherwise to oDiff. Each class is visited from its last position to its
// first, a move appends to the target and removes from the source, so the sets and their orders are
// exactly those of that record-by-record procedure. It runs in time linear in the sizes of the four
// sets, and on several threads when they are large (kClassifyRecordsPerThread): each name is then
// decided by one thread, and the result is the same, record for record, as on one.
//
// No name is folded again where a set keeps its folds: a keyed set (a scan's) is taken to be keyed
// by its records' names, and its folds and hashes are what is compared. Names are numbered by
// oOther's own keys. A record moved to oSame or oDiff takes its fold along (appendAllFrom, which
// gathers the new classes on threads too), so those classes keep theirs and only need their folds
// hashed; only a set without kept folds (or an oOther that may hold a name twice, which is then
// keyed here first) has its names folded. Apart from the evidence's matches, what it holds while
// it runs is a few numbers per record.
//
// oOther is only read. When oEvidence is given, every pair of an original record (of any of the
// three sets) and a record of oOther whose names match is added to it.
//
// All or nothing: the result is applied only once everything that can fail has been prepared. When
// it throws (std::bad_alloc) or when stop is requested (it looks now and then), the three sets and
// oEvidence hold exactly what they held before and every record is still in exactly one set. The
// matches are written into oEvidence as they are found (and cut off again on failure), so nothing
// may read oEvidence while it runs.
// When pMoves is given, what the comparison moved is put there when it is applied (and left as it
// was otherwise), so that RecordsBefore can tell what the sets held before it.
// Returns true when the comparison was applied, false when it was stopped.
[[nodiscard]] bool Classify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& oOther,
                            Evidence* oEvidence = nullptr, std::stop_token stop = {},
                            ClassifyMoves* pMoves = nullptr);

// The records of the three sets, in order, before the comparison that oMoves tells of, found from
// the sets as it left them, which must not have changed since (std::logic_error when their counts
// show they have, or when oMoves is empty). Throws std::bad_alloc.
struct ClassesBefore {
    std::vector<FileSet::Record> news, sames, diffs;
};
[[nodiscard]] ClassesBefore RecordsBefore(const FileSet& oNew, const FileSet& oSame,
                                          const FileSet& oDiff, const ClassifyMoves& oMoves);

// What one comparison moved, as record numbers: a byte per record that was New or Same before it,
// and four bytes per record it moved; nothing of the records themselves, which the sets hold.
class ClassifyMoves {
  public:
    [[nodiscard]] bool empty() const { return !bApplied_; }
    void clear() noexcept { *this = ClassifyMoves(); }

    // How each record left its class, for a caller that follows records from class to class (the
    // lists). Records are numbered by their 0-based positions in the classes as they were.
    static constexpr char kStayed = 0;
    static constexpr char kLeft = 1;       // a New record: to Same, or to Different
    static constexpr char kLeftTwice = 2;  // a New record: to Same, and then on to Different
    // Per New record before: kStayed, kLeft or kLeftTwice.
    [[nodiscard]] const std::vector<char>& newLeft() const { return newLeft_; }
    // Per Same record before: kStayed, or kLeft (to Different).
    [[nodiscard]] const std::vector<char>& sameLeft() const { return sameLeft_; }
    // The New records appended to Same, in order (those that left twice among them).
    [[nodiscard]] const std::vector<std::uint32_t>& toSame() const { return toSame_; }
    // The records appended to Different, in order: below sameLeft().size() a Same record,
    // above it that plus a New record.
    [[nodiscard]] const std::vector<std::uint32_t>& toDiff() const { return toDiff_; }
    // How many records Different held before.
    [[nodiscard]] std::size_t diffBefore() const { return nDiff_; }

  private:
    friend bool Classify(FileSet&, FileSet&, FileSet&, const FileSet&, Evidence*, std::stop_token,
                         ClassifyMoves*);
    friend ClassesBefore RecordsBefore(const FileSet&, const FileSet&, const FileSet&,
                                       const ClassifyMoves&);
    bool bApplied_ = false;
    std::size_t nDiff_ = 0;                 // Different's records before
    std::vector<char> newLeft_, sameLeft_;  // per New and per Same record before: how it left
    // The New records appended to Same, and the records appended to Different (a Same record's
    // number below sameLeft_.size(), above it that plus a New record's), in order.
    std::vector<std::uint32_t> toSame_, toDiff_;
};

// What the comparisons saw: for each record of the original directory, every record of a compared
// directory whose name matched it, of any size, whatever class the original record is in now.
//
// The compared records are kept alive by shared ownership, so they outlive the chooser's next
// scan. The original records are only pointed to: an Evidence belongs with the three sets it was
// gathered for and is cleared whenever they are replaced or released. Nothing here is proof that a
// copy exists now; it says where to look. A match costs two pointers, and a comparison one owner.
class Evidence {
  public:
    struct Match {
        const clsFile* original;
        const clsFile* other;
    };

    // Every match: comparison after comparison, each in the compared set's order.
    const BulkVector<Match>& matches() const { return matches_; }
    std::size_t size() const { return matches_.size(); }
    [[nodiscard]] bool empty() const { return matches_.empty(); }
    void clear() noexcept {
        matches_.clear();
        owners_.clear();
    }

    // Where the evidence stands; rollBack(mark) forgets what comparisons added since.
    struct Mark {
        std::size_t matches = 0, owners = 0;
    };
    [[nodiscard]] Mark mark() const { return {matches_.size(), owners_.size()}; }
    void rollBack(Mark at) noexcept {
        if (at.matches < matches_.size()) matches_.resize(at.matches);
        while (owners_.size() > at.owners) owners_.pop_back();
    }

  private:
    friend bool Classify(FileSet&, FileSet&, FileSet&, const FileSet&, Evidence*, std::stop_token,
                         ClassifyMoves*);
    BulkVector<Match> matches_;  // grown unwritten: the comparison's threads write them
    // What keeps the compared records alive: the owner of each run of matches whose records share
    // one. The records of one scan all share one, so a comparison adds one owner, not one a match.
    std::vector<std::shared_ptr<const void>> owners_;
};

// The matches of each original record, looked up by the record: built with one sort, then each
// look-up is a binary search. Refers to the Evidence it was built from, which must not change.
class EvidenceIndex {
  public:
    explicit EvidenceIndex(const Evidence& oEvidence);

    // The compared records that matched oOriginal, in the order they were found.
    std::vector<const clsFile*> MatchesOf(const clsFile& oOriginal) const;

  private:
    std::vector<const Evidence::Match*> sorted_;  // by original, then as found
};

}  // namespace pairsift
