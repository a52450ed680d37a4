// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pairsift {

// Numbers the distinct folded names it is given (0, 1, 2, ... in order of first sight) and looks
// names up by their fold. Names come in bulk: each batch is folded and hashed in one sequential
// pass, then probed with the table's lines fetched ahead, so a million names cost little more than
// their folding. Folded names are kept back to back in one buffer: no allocation per name.
class FoldedIndex {
  public:
    static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();
    using NameAt = std::function<std::string_view(std::size_t)>;

    explicit FoldedIndex(std::size_t nExpected);

    // The number of each name's fold, giving new folds the next numbers in the order given.
    std::vector<std::uint32_t> InsertAll(std::size_t nNames, const NameAt& nameAt);

    // The number of each name's fold, or kAbsent for a fold never inserted.
    std::vector<std::uint32_t> FindAll(std::size_t nNames, const NameAt& nameAt) const;

    std::size_t size() const { return keyOf_.size(); }

  private:
    // A batch of folded names with their hashes.
    struct Folded {
        std::string text;
        std::vector<std::uint32_t> offsets{0};
        std::vector<std::uint32_t> hashes;
        std::string_view at(std::size_t i) const {
            return std::string_view(text).substr(offsets[i], offsets[i + 1] - offsets[i]);
        }
    };
    static Folded FoldAll(std::size_t nNames, const NameAt& nameAt);

    std::string_view KeyOf(std::uint32_t id) const;
    std::size_t Probe(std::string_view sFolded, std::uint32_t nHash) const;
    void Grow(std::size_t nNeeded);

    std::vector<std::uint64_t> slots_;  // (id + 1) << 32 | low hash bits; 0 is free
    std::vector<Folded> batches_;       // every inserted batch, kept for its folded names
    struct KeyRef {
        std::uint32_t batch, index;
    };
    std::vector<KeyRef> keyOf_;  // where each number's folded name is kept
};

}  // namespace pairsift
