#include "core/folded_index.h"

#include <bit>
#include <functional>
#include <stdexcept>

#include "core/case_fold.h"

namespace pairsift {

FoldedIndex::FoldedIndex(std::size_t nExpected) {
    slots_.assign(std::bit_ceil(std::max<std::size_t>(16, nExpected * 2)), 0);
    offsets_.reserve(nExpected + 1);
    keys_.reserve(nExpected * 24);
}

std::string_view FoldedIndex::KeyOf(std::uint32_t id) const {
    return std::string_view(keys_).substr(offsets_[id], offsets_[id + 1] - offsets_[id]);
}

std::size_t FoldedIndex::Probe(std::string_view sFolded, std::uint32_t nHash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = nHash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == 0) return s;
        if (static_cast<std::uint32_t>(slot) == nHash &&
            KeyOf(static_cast<std::uint32_t>((slot >> 32) - 1)) == sFolded)
            return s;
    }
}

void FoldedIndex::Grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t s = static_cast<std::uint32_t>(slot) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = slot;
    }
}

std::uint32_t FoldedIndex::Insert(std::string_view sName) {
    FoldNameInto(sName, scratch_);
    const auto nHash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(scratch_));
    std::size_t s = Probe(scratch_, nHash);
    if (slots_[s] != 0) return static_cast<std::uint32_t>((slots_[s] >> 32) - 1);
    if ((size() + 1) * 2 > slots_.size()) {
        Grow();
        s = Probe(scratch_, nHash);
    }
    if (size() >= UINT32_MAX - 1 || keys_.size() + scratch_.size() > UINT32_MAX)
        throw std::length_error("too many names to index");
    const auto id = static_cast<std::uint32_t>(size());
    keys_ += scratch_;
    offsets_.push_back(static_cast<std::uint32_t>(keys_.size()));
    slots_[s] = (static_cast<std::uint64_t>(id + 1) << 32) | nHash;
    return id;
}

std::optional<std::uint32_t> FoldedIndex::Find(std::string_view sName) {
    FoldNameInto(sName, scratch_);
    const auto nHash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(scratch_));
    const std::uint64_t slot = slots_[Probe(scratch_, nHash)];
    if (slot == 0) return std::nullopt;
    return static_cast<std::uint32_t>((slot >> 32) - 1);
}

}  // namespace pairsift
