// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folded_index.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "core/case_fold.h"

namespace pairsift {

namespace {

// Maps folded names to dense numbers through an open-addressing hash table whose 64-bit slots hold
// only a number and a 32-bit hash. Both bulk calls first fold and hash their names with FoldAll,
// then settle each one through Probe, which reads a stored name back with KeyOf when the hashes
// agree. InsertAll keeps its folded batch, because later comparisons read the text there, while
// FindAll drops its own. Grow runs before an insertion's probes, so the table keeps its size while
// they run.
constexpr std::size_t kAhead = 16;  // how far ahead probes fetch their table lines

std::uint32_t SlotId(std::uint64_t slot) {
    return static_cast<std::uint32_t>((slot >> 32) - 1);
}
std::uint32_t SlotHash(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot);
}

}  // namespace

FoldedIndex::FoldedIndex(std::size_t nExpected) {
    // Probe masks instead of dividing, so the size must be a power of two: 100 expected names ask
    // for 200 slots and get 256.
    slots_.assign(std::bit_ceil(std::max<std::size_t>(16, nExpected * 2)), 0);
    keyOf_.reserve(nExpected);
}

FoldedIndex::Folded FoldedIndex::FoldAll(std::size_t nNames, const NameAt& nameAt) {
    Folded f;
    f.offsets.reserve(nNames + 1);
    f.hashes.reserve(nNames);
    std::string folded;
    for (std::size_t i = 0; i < nNames; ++i) {
        FoldNameInto(nameAt(i), folded);
        f.text += folded;
        // Checked before the cast below, since offsets are 32 bits wide.
        if (f.text.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("too many names to index");
        // Offsets already start with 0, so each push is an end and the next name's start: "ab" and
        // "c" give 0, 2, 3.
        f.offsets.push_back(static_cast<std::uint32_t>(f.text.size()));
        f.hashes.push_back(static_cast<std::uint32_t>(std::hash<std::string_view>{}(folded)));
    }
    return f;
}

std::string_view FoldedIndex::KeyOf(std::uint32_t id) const {
    const KeyRef ref = keyOf_[id];
    return batches_[ref.batch].at(ref.index);
}

std::size_t FoldedIndex::Probe(std::string_view sFolded, std::uint32_t nHash) const {
    const std::size_t mask = slots_.size() - 1;
    // Ends only because Grow keeps at least half the slots free; a full table would loop forever
    // on an unknown name.
    for (std::size_t s = nHash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == 0 || (SlotHash(slot) == nHash && KeyOf(SlotId(slot)) == sFolded)) return s;
    }
}

void FoldedIndex::Grow(std::size_t nNeeded) {
    std::size_t size = slots_.size();
    while (nNeeded * 2 > size) size *= 2;
    if (size == slots_.size()) return;
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    // Stored folds are distinct and slots carry their hashes, so moving them needs no name
    // comparison.
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t s = SlotHash(slot) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = slot;
    }
}

std::vector<std::uint32_t> FoldedIndex::InsertAll(std::size_t nNames, const NameAt& nameAt) {
    // Keeps every number below kAbsent, so id + 1 also fits the slot's upper 32 bits.
    if (size() + nNames >= kAbsent) throw std::length_error("too many names to index");
    Grow(size() + nNames);
    // Stored before probing, so that a name repeated within this batch finds its first occurrence
    // through KeyOf.
    batches_.push_back(FoldAll(nNames, nameAt));
    const Folded& f = batches_.back();
    const auto batch = static_cast<std::uint32_t>(batches_.size() - 1);
    const std::size_t mask = slots_.size() - 1;

    std::vector<std::uint32_t> ids(nNames);
    for (std::size_t i = 0; i < nNames; ++i) {
        if (i + kAhead < nNames) __builtin_prefetch(&slots_[f.hashes[i + kAhead] & mask], 1);
        const std::size_t s = Probe(f.at(i), f.hashes[i]);
        if (slots_[s] == 0) {
            const auto id = static_cast<std::uint32_t>(keyOf_.size());
            keyOf_.push_back({batch, static_cast<std::uint32_t>(i)});
            // Number 0 with hash 5 becomes 0x100000005; the added 1 keeps an occupied slot from
            // being 0.
            slots_[s] = (static_cast<std::uint64_t>(id + 1) << 32) | f.hashes[i];
        }
        ids[i] = SlotId(slots_[s]);
    }
    return ids;
}

std::vector<std::uint32_t> FoldedIndex::FindAll(std::size_t nNames, const NameAt& nameAt) const {
    const Folded f = FoldAll(nNames, nameAt);
    const std::size_t mask = slots_.size() - 1;
    std::vector<std::uint32_t> ids(nNames);
    // A hit reads four places far apart: its slot, where its key is kept, the key's bounds and the
    // key itself. Each is fetched a few names before it is needed, once the one before has come.
    auto home = [&](std::size_t j) -> const KeyRef* {
        // Looks at the first slot only: a key displaced by a collision just misses its prefetch,
        // and Probe still finds it.
        const std::uint64_t slot = slots_[f.hashes[j] & mask];
        return slot != 0 && SlotHash(slot) == f.hashes[j] ? &keyOf_[SlotId(slot)] : nullptr;
    };
    for (std::size_t i = 0; i < nNames; ++i) {
        // The stages run 24, 16, 8 and 4 names ahead.
        if (i + 3 * kAhead / 2 < nNames)
            __builtin_prefetch(&slots_[f.hashes[i + 3 * kAhead / 2] & mask]);
        if (i + kAhead < nNames)
            if (const KeyRef* ref = home(i + kAhead)) __builtin_prefetch(ref);
        if (i + kAhead / 2 < nNames)
            if (const KeyRef* ref = home(i + kAhead / 2))
                __builtin_prefetch(&batches_[ref->batch].offsets[ref->index]);
        if (i + kAhead / 4 < nNames)
            if (const KeyRef* ref = home(i + kAhead / 4))
                __builtin_prefetch(batches_[ref->batch].at(ref->index).data());
        const std::uint64_t slot = slots_[Probe(f.at(i), f.hashes[i])];
        ids[i] = slot == 0 ? kAbsent : SlotId(slot);
    }
    return ids;
}

}  // namespace pairsift
