// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace pairsift {

// A sequence that only grows at its end and never moves what it holds, so that its elements can
// be pointed to as they come, kept in blocks of kBlockBytes (64 KiB unless asked otherwise: a
// block of 1 MiB and more is one the allocator maps on its own). A million records take some five
// hundred blocks, where a deque takes tens of thousands of 512-byte nodes and copies of its map as
// it grows: made by a scan's threads among their passing buffers, those left room behind in the
// heap that nothing later took, and the peak memory of a comparison of two trees grew by it.
template <typename T, std::size_t kBlockBytes = std::size_t{64} << 10>
class StableBlocks {
  public:
    static constexpr std::size_t kPerBlock = std::max<std::size_t>(1, kBlockBytes / sizeof(T));

    StableBlocks() = default;
    StableBlocks(const StableBlocks&) = delete;
    StableBlocks& operator=(const StableBlocks&) = delete;
    ~StableBlocks() { resize(0); }

    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] bool empty() const { return n_ == 0; }
    T& operator[](std::size_t i) { return At(i); }
    const T& operator[](std::size_t i) const { return const_cast<StableBlocks&>(*this).At(i); }

    // A new element at the end, value-initialised; throws std::bad_alloc, changing nothing.
    T& emplace_back() {
        if (n_ == blocks_.size() * kPerBlock) {
            blocks_.reserve(blocks_.size() + 1);  // so that the push_back below cannot throw
            blocks_.push_back(std::make_unique_for_overwrite<Room[]>(kPerBlock));
        }
        T* at = new (&At(n_)) T();
        ++n_;
        return *at;
    }

    // Ends the sequence at n elements (n <= size()), the blocks it no longer needs given back.
    void resize(std::size_t n) {
        while (n_ > n) At(--n_).~T();
        blocks_.resize((n_ + kPerBlock - 1) / kPerBlock);
    }

  private:
    struct alignas(T) Room {
        unsigned char bytes[sizeof(T)];
    };
    T& At(std::size_t i) {
        return *std::launder(reinterpret_cast<T*>(&blocks_[i / kPerBlock][i % kPerBlock]));
    }

    std::vector<std::unique_ptr<Room[]>> blocks_;
    std::size_t n_ = 0;
};

}  // namespace pairsift
