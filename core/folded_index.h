#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairsift {

// Numbers the distinct folded names it is given (0, 1, 2, ... in order of first sight) and finds a
// name's number in O(1). Each folded name is kept once, in one buffer: no allocation per name.
class FoldedIndex {
  public:
    explicit FoldedIndex(std::size_t nExpected);

    // The number of sName's fold, giving it the next number when it is new.
    std::uint32_t Insert(std::string_view sName);

    // The number of sName's fold, if it was inserted.
    std::optional<std::uint32_t> Find(std::string_view sName);

    std::size_t size() const { return offsets_.size() - 1; }

  private:
    std::size_t Probe(std::string_view sFolded, std::uint32_t nHash) const;
    std::string_view KeyOf(std::uint32_t id) const;
    void Grow();

    std::vector<std::uint64_t> slots_;  // (id + 1) << 32 | low hash bits; 0 is free
    std::string keys_;                  // every folded name, back to back
    std::vector<std::uint32_t> offsets_{0};
    std::string scratch_;
};

}  // namespace pairsift
