// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shared_text.h"

#include <algorithm>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace pairsift {

namespace {

void CheckLength(std::string_view text) {
    // The length is stored in 32 bits, and Put's cast would cut a longer one; the 16 spare bytes
    // cover the prefix, NUL, count and rounding added to it.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 16)
        throw std::length_error("a text of more than 4 GiB");
}

}  // namespace

// The caller provides RoomFor(text.size()) bytes: 254 bytes of text take 256, while 255 take 261,
// as the length then needs the marker and 4 more bytes.
void SharedText::Put(char* at, std::string_view text) noexcept {
    const auto n = static_cast<std::uint32_t>(text.size());
    if (n < kLongLength) {
        *at++ = static_cast<char>(n);
    } else {
        *at++ = static_cast<char>(kLongLength);
        std::memcpy(at, &n, sizeof n);
        at += sizeof n;
    }
    // An empty view may have a null data(), which memcpy must not be given.
    if (n != 0) std::memcpy(at, text.data(), n);
    at[n] = '\0';
}

std::uintptr_t SharedText::MakeCounted(std::string_view text) {
    if (text.empty()) return 0;
    CheckLength(text);
    // The count, then what a borrowed text holds too.
    char* block = static_cast<char*>(::operator new(sizeof(std::uint32_t) + RoomFor(text.size())));
    new (block) std::atomic<std::uint32_t>(1);
    Put(block + sizeof(std::uint32_t), text);
    // operator new aligns the block, so 4 bytes in is still even and the low bit is free for the
    // mark.
    return reinterpret_cast<std::uintptr_t>(block + sizeof(std::uint32_t)) | kCounted;
}

void SharedText::Release(std::uintptr_t p) noexcept {
    if ((p & kCounted) == 0) return;
    // Acquire-release makes every other owner's use of the block happen before the last one frees
    // it.
    if (Refs(p).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    Refs(p).~atomic();
    ::operator delete(const_cast<char*>(At(p)) - sizeof(std::uint32_t));
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return out << text.view();
}

SharedText TextArena::add(std::string_view text) {
    if (text.empty()) return {};
    CheckLength(text);
    // Each text starts at an even address: the low bit tells a counted text.
    const std::size_t need = (SharedText::RoomFor(text.size()) + 1) & ~std::size_t{1};
    if (need > room_) {
        // A text larger than the next block gets a block of its own size; what was left of the
        // previous block stays unused.
        const std::size_t size = std::max(nextBlock_, need);
        nextBlock_ = std::min(lastBlock_, 2 * nextBlock_);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        free_ = blocks_.back().get();
        room_ = size;
    }
    char* at = free_;
    SharedText::Put(at, text);
    free_ += need;
    room_ -= need;
    // Built in place in the caller's object: a copy or move would make it a counted text.
    return SharedText(SharedText::Borrowed{}, at);
}

SharedText TextArena::borrow(const SharedText& text) {
    if (!text.counted()) return add(text.view());
    // Many records borrow one text one after another: it is kept once.
    if (kept_.empty() || kept_.back().p_ != text.p_) kept_.push_back(text);
    // At drops the counted bit, so this text never touches the count; the copy in kept_ holds the
    // block.
    return SharedText(SharedText::Borrowed{}, SharedText::At(text.p_));
}

}  // namespace pairsift
