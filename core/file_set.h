// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/bulk_vector.h"
#include "core/case_fold.h"
#include "core/file_record.h"

namespace pairsift {

// The key hashes of records' names, found before a set is built of them (a scan finds them while
// it waits for the listing): see FileSet::appendAllKeyed.
struct KeyHashes {
    BulkVector<std::uint32_t> hashes;  // FileSet::KeyHash of each name, in order; empty: none
    // Every name was ASCII only (KeyHash said so of each): then the build reads no name.
    bool bAllAscii = false;
};

// An ordered collection of shared records with 1-based positions and optional case-insensitive
// keys.
//
// A set keeps a plain pointer per record and, apart, the owners that keep the records alive: one
// for each run of records that share one (all the records of one scan share theirs), so a record
// costs a pointer here, not a pointer and a count. item() hands a record out with its owner.
//
// Appending adds at the end; removing closes the gap. A record appended with a key is refused, and
// the set left unchanged, when an equal key (after FoldName) is already present. A set may also be
// absent: that is a null FileSetPtr, which is not the same as an empty set.
//
// Each key is folded once, when it is appended: lookups compare folds without folding again, and
// the lists sort by the same folds instead of making their own. A key that is its record's own
// relative path (RelativePath: the bare name for a directory's file) and ASCII only (most names)
// keeps its fold as that path, read from the record and raised as it is read; every other key's
// fold is stored back to back with the others. So a record must not change while it is keyed in a
// set; records are never changed in this program.
//
// Const members only read, so any number of threads may read one set while nobody changes it.
class FileSet {
  public:
    using Record = std::shared_ptr<const clsFile>;
    // The records in order, one pointer each; new room is left unwritten for threads to fill.
    using Records = BulkVector<const clsFile*>;
    using const_iterator = Records::const_iterator;

    static std::shared_ptr<FileSet> create() { return std::make_shared<FileSet>(); }

    std::size_t count() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }

    // Appends oFile at the end. With a key: returns false and changes nothing when the folded key
    // is already present. Without a key it always succeeds. Throws std::length_error when the
    // set's stored folds would pass 2 GiB, and std::bad_alloc; either leaves the set unchanged.
    [[nodiscard]] bool append(Record oFile, std::optional<std::string_view> sKey = std::nullopt);

    // Appends the record of oFrom (another set) at a 1-based position at the end, without a key, so
    // no key of this set can refuse it. When oFrom keeps every fold (everyRecordFolded), the
    // record's fold comes along, so that it is not folded again here; otherwise it is a plain
    // append. Throws std::out_of_range outside 1..oFrom.count(), std::invalid_argument when oFrom
    // is this set, std::length_error when this set's stored folds would pass 2 GiB, and
    // std::bad_alloc; whatever it throws, this set is unchanged.
    void appendFrom(const FileSet& oFrom, std::size_t nPosition);

    // Appends, in order, the records picked from two other sets by 0-based index: a pick below
    // first.count() is first's record of that index, any other is second's record of index
    // pick - first.count(). The same set, record for record, fold for fold and owner for owner,
    // as appendFrom of each pick in turn gives. The records are gathered on up to nThreads threads
    // when there are enough of them to pay for it. All or nothing: throws std::out_of_range for a
    // pick beyond both sets, std::invalid_argument when either set is this one, std::length_error
    // when the stored folds would pass 2 GiB, and std::bad_alloc; whatever it throws, this set is
    // unchanged.
    void appendAllFrom(const FileSet& first, const FileSet& second,
                       std::span<const std::uint32_t> picks, unsigned nThreads = 1);

    // True when a record is keyed under sKey's fold.
    [[nodiscard]] bool containsKey(std::string_view sKey) const;
    // The 1-based position of the record keyed under sKey's fold, or 0 when there is none: which
    // record made an append with that key refuse.
    [[nodiscard]] std::size_t keyPosition(std::string_view sKey) const;

    // Appends every record of oRecords (none null), in order, each keyed by its own relative path,
    // with oOwner keeping them all alive: the same set, record for record and key for key, as
    // append(r, RelativePath(*r)) for each in turn gives. Of names equal under the fold only the
    // first is kept; returns the 0-based indices in oRecords of the others, in order. The set must
    // be empty (std::logic_error otherwise). Folding, hashing and the look-ups run on up to
    // nThreads threads when there are enough records to pay for them. Throws std::length_error and
    // std::bad_alloc as append does, leaving the set empty.
    // When hashes are given, only names beyond ASCII are folded here, and none is read when
    // bAllAscii; hashes of another size are std::invalid_argument.
    [[nodiscard]] std::vector<std::size_t> appendAllKeyed(Records oRecords,
                                                          std::shared_ptr<const void> oOwner,
                                                          unsigned nThreads = 1,
                                                          KeyHashes hashes = {});
    // The hash this set keeps of sName's fold; sFolded is a buffer the caller reuses. A name
    // beyond ASCII sets *pBeyondAscii when given; an ASCII one leaves it as it was.
    [[nodiscard]] static std::uint32_t KeyHash(std::string_view sName, std::string& sFolded,
                                               bool* pBeyondAscii = nullptr);

    // The record at a 1-based position, with its owner; throws std::out_of_range outside
    // 1..count().
    Record item(std::size_t nPosition) const;
    // What keeps the record at a 1-based position alive (the same object for every record of
    // one scan); throws std::out_of_range outside 1..count().
    const std::shared_ptr<const void>& ownerOf(std::size_t nPosition) const;
    // Whatever keeps the set's records alive, each owner once: who holds these holds every record
    // the set holds now, however the set changes later.
    std::vector<std::shared_ptr<const void>> owners() const;

    // Removes the record at a 1-based position; later records move one forward. Throws
    // std::out_of_range outside 1..count(). Costs O(count): for many removals use removeMarked.
    void remove(std::size_t nPosition);

    // Removes, in one pass, every record whose 0-based index i has bRemoved[i] != 0, keeping the
    // order of the rest, and gives back their room. bRemoved must have count() entries. The kept
    // keys are placed again from their stored hashes, nothing folded again; a large set is done
    // on several threads. When it throws (std::bad_alloc) the set is unchanged.
    void removeMarked(const std::vector<char>& bRemoved);

    // Makes room for n records, all of them keyed when bKeyed: no growth while they are appended.
    void reserve(std::size_t n, bool bKeyed = false);

    // True when every record was appended with a key (so FoldedKey serves each); true when empty.
    [[nodiscard]] bool everyRecordKeyed() const { return keyed_ == items_.size(); }
    // True when some record is keyed.
    [[nodiscard]] bool anyRecordKeyed() const { return keyed_ != 0; }
    // True when every record's fold is kept (appended with a key or with its fold), so that
    // FoldedKey serves each; once a record without one has been appended, false from then on.
    [[nodiscard]] bool everyRecordFolded() const { return !bUnfolded_; }
    // The folded key of the keyed record at a 1-based position, or the fold a record was appended
    // with (meaningless for a record appended with neither), valid while the set is not changed.
    // Throws std::out_of_range outside 1..count().
    FoldedView FoldedKey(std::size_t nPosition) const;

    // For each record of this set, in order: the 0-based index of the record of oKeys keyed under
    // the same fold as this record's name, or kNoKey; written into out, resized to count(). oKeys
    // must have every record keyed. When every record here is keyed, each key's fold, kept since
    // its append, counts as its name's, with the hash kept beside it: nothing is folded or hashed
    // again. Otherwise a kept fold is only hashed, and only a name without one is folded. Throws
    // std::invalid_argument when oKeys has unkeyed records. Returns false, out unspecified, when
    // stop is requested (it looks now and then).
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
    [[nodiscard]] bool KeyIndicesIn(const FileSet& oKeys, std::vector<std::uint32_t>& out,
                                    std::stop_token stop = {}) const;

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    // The records in order, without their owners: valid while the set holds them.
    const Records& records() const { return items_; }

  private:
    // Open addressing, linear probing. A slot packs (1-based position << 32 | low 32 bits of the
    // key's hash); 0 is free. The hash bits give a slot's home without reading its key again.
    static std::uint64_t hashOf(std::string_view sFolded);
    std::size_t homeOf(std::uint32_t nHash) const;  // the slot a key's probe starts from
    FoldedView foldAt(std::size_t index) const;     // the folded key of a 0-based index
    std::size_t findSlot(FoldedView folded, std::uint32_t nHash) const;  // npos when absent
    void insertSlot(std::uint64_t nSlot);
    void grow();
    void pushFoldEnd(bool bStored);
    // Whether a record of oOwner starts a new run of owners; the room is made before anything
    // changes, and addOwner then cannot fail.
    bool startsRun(const std::shared_ptr<const void>& oOwner) const;
    void addOwner(std::shared_ptr<const void> oOwner, bool bNewRun);
    std::size_t ownerIndex(std::size_t index) const;  // of the run a 0-based index is in
    void checkPosition(std::size_t nPosition) const;  // std::out_of_range outside 1..count()
    std::vector<std::size_t> buildKeyed(Records oRecords, std::shared_ptr<const void> oOwner,
                                        unsigned nThreads, KeyHashes keyHashes);

    Records items_;
    // The owner of each run of records: items from `first` on, up to the next run's first.
    struct OwnerRun {
        std::size_t first = 0;
        std::shared_ptr<const void> owner;
    };
    std::vector<OwnerRun> owners_;
    BulkVector<std::uint64_t> slots_;  // empty until the first keyed append
    std::size_t keyed_ = 0;
    bool bUnfolded_ = false;  // a record without a kept fold has been appended
    // The stored folds back to back, and, once there is one, where each item's ends, with kStored
    // set when the item has a stored fold (otherwise its range is empty and its fold is its
    // name's). While foldEnds_ is empty, every keyed item's fold is its name's.
    static constexpr std::uint32_t kStored = 0x80000000u;
    std::string folds_;
    std::vector<std::uint32_t> foldEnds_;
};

using FileSetPtr = std::shared_ptr<FileSet>;

}  // namespace pairsift
