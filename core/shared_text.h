// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairsift {

class TextArena;

// An immutable text in one word, as a record keeps its name and its directory. A million records
// of one scan share one directory and keep their names back to back, so the text is either
// counted (a block of its own, shared by copies) or borrowed from a TextArena that the records'
// owner keeps alive. Only a TextArena hands out borrowed texts; a copy or a move of one is a
// counted copy of the text, so a text that leaves its owner can never point into freed memory.
//
// The bytes are followed by a NUL (c_str()); a text may still hold NULs of its own.
class SharedText {
  public:
    SharedText() noexcept = default;
    SharedText(std::string_view text) : p_(MakeCounted(text)) {}  // NOLINT: assigned like a string
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT
    SharedText(const char* text) : SharedText(std::string_view(text)) {}         // NOLINT

    SharedText(const SharedText& other) : p_(other.counted() ? other.p_ : CopyOf(other)) {
        if (other.counted()) Refs(p_).fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) : p_(other.counted() ? other.p_ : CopyOf(other)) {
        if (other.counted()) other.p_ = 0;
    }
    SharedText& operator=(SharedText other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~SharedText() { Release(p_); }

    std::string_view view() const noexcept {
        if (p_ == 0) return {};
        return {Bytes(p_), Size(p_)};
    }
    std::string_view str() const noexcept { return view(); }
    operator std::string_view() const noexcept { return view(); }  // NOLINT
    const char* data() const noexcept { return p_ == 0 ? "" : Bytes(p_); }
    // Where the text is held (null for ""), found without reading it: what a loop fetches ahead
    // of reading the text, which data() cannot give without a read of its own.
    const void* address() const noexcept { return At(p_); }
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return p_ == 0 ? 0 : Size(p_); }
    bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const SharedText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::string operator+(std::string a, const SharedText& b) {
        return std::move(a.append(b.view()));
    }
    friend std::string operator+(const SharedText& a, std::string_view b) {
        std::string s;
        s.reserve(a.size() + b.size());
        return std::move(s.append(a.view()).append(b));
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

  private:
    friend class TextArena;
    // p_ is the address of the length, then the bytes and a NUL; the low bit is set when the text
    // is counted, whose count sits in the 4 bytes before the length. 0 is "". The length takes
    // one byte below 255 (every file name), else a byte 255 and 4 more.
    static constexpr unsigned char kLongLength = 255;
    static constexpr std::uintptr_t kCounted = 1;
    struct Borrowed {};
    SharedText(Borrowed, const char* at) noexcept : p_(reinterpret_cast<std::uintptr_t>(at)) {}

    bool counted() const noexcept { return (p_ & kCounted) != 0; }
    static const char* At(std::uintptr_t p) noexcept {
        return reinterpret_cast<const char*>(p & ~kCounted);
    }
    static std::uint32_t Size(std::uintptr_t p) noexcept {
        const auto first = static_cast<unsigned char>(*At(p));
        if (first != kLongLength) return first;
        std::uint32_t n;
        std::memcpy(&n, At(p) + 1, sizeof n);
        return n;
    }
    static const char* Bytes(std::uintptr_t p) noexcept {
        return At(p) +
               (static_cast<unsigned char>(*At(p)) != kLongLength ? 1 : 1 + sizeof(std::uint32_t));
    }
    // The room a text of n bytes takes, its length and its NUL included, and writing it there.
    static std::size_t RoomFor(std::size_t n) noexcept {
        return (n < kLongLength ? 1 : 1 + sizeof(std::uint32_t)) + n + 1;
    }
    static void Put(char* at, std::string_view text) noexcept;
    static std::atomic<std::uint32_t>& Refs(std::uintptr_t p) noexcept {
        return *reinterpret_cast<std::atomic<std::uint32_t>*>(const_cast<char*>(At(p)) - 4);
    }
    static std::uintptr_t CopyOf(const SharedText& other) {
        return other.p_ == 0 ? 0 : MakeCounted(other.view());
    }
    static std::uintptr_t MakeCounted(std::string_view text);
    static void Release(std::uintptr_t p) noexcept;

    std::uintptr_t p_ = 0;
};

// Texts kept back to back in large blocks, for records that all live as long as the arena: what a
// scan's records borrow their names and their directory from. Not for sharing between threads
// while it grows.
class TextArena {
  public:
    TextArena() = default;
    // Blocks grow no larger than nLastBlock bytes: for an arena among many, whose last block's
    // unused room would otherwise add up.
    explicit TextArena(std::size_t nLastBlock) : lastBlock_(std::max(kFirstBlock, nLastBlock)) {}
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of text in the arena, valid while the arena lives.
    [[nodiscard]] SharedText add(std::string_view text);
    // A borrowed view of a text: of a counted one, which the arena then keeps alive (once for
    // many borrows in a row); of any other, a copy in the arena.
    [[nodiscard]] SharedText borrow(const SharedText& text);

  private:
    // Blocks grow from small to large, so that a directory of a few files takes a few bytes.
    static constexpr std::size_t kFirstBlock = 1024, kLastBlock = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<SharedText> kept_;
    char* free_ = nullptr;  // next free byte of the last block
    std::size_t room_ = 0;  // bytes left there
    std::size_t nextBlock_ = kFirstBlock;
    std::size_t lastBlock_ = kLastBlock;
};

}  // namespace pairsift
