// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pairsift {

// The one case fold that every name comparison and every set key uses, so that "the key is taken"
// and "the names match" can never disagree: each valid UTF-8 character of the name is replaced by
// its Unicode simple upper-case mapping; bytes that are not valid UTF-8 are kept exactly as they
// are.
std::string FoldName(std::string_view sName);

// The same fold written into a buffer the caller reuses (no allocation once the buffer is large).
void FoldNameInto(std::string_view sName, std::string& sOut);

// True when the two names fold to the same text.
[[nodiscard]] bool NamesMatch(std::string_view a, std::string_view b);

// A fold held without a copy where it can be: either the fold's own bytes, or a text of ASCII only,
// whose fold is that text with a to z raised, raised as it is read. No ICU and no allocation.
// The text may come in two pieces, head then text (a tree's record keeps the folders of its
// relative path apart from its name); head is empty otherwise. With bRaise false and ASCII or not,
// a view is also just the bytes it holds, which CompareFolds then orders.
struct FoldedView {
    std::string_view text;
    bool bRaise = false;  // head and text are ASCII and still need a to z raised
    std::string_view head = {};

    std::size_t size() const { return head.size() + text.size(); }
    char operator[](std::size_t i) const {
        const char c = i < head.size() ? head[i] : text[i - head.size()];
        return bRaise && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The bytes held from nFrom on (not raised), at most n of them, into out; returns how many.
    std::size_t copy(char* out, std::size_t n, std::size_t nFrom) const;
};

// True when every byte of sText is ASCII: then its fold is the text with a to z raised.
[[nodiscard]] bool IsAscii(std::string_view sText);

// The fold of an ASCII byte: every platform's rule agrees there, and most names are ASCII, so each
// platform's fold takes this way before it decodes anything.
constexpr char FoldAscii(unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                      : static_cast<char>(byte);
}

// The fold of eight ASCII bytes at once, in any byte order: each byte 'a'..'z' raised. No byte
// carries into the next, since every sum stays below 0x100; for words with a byte beyond ASCII
// the result means nothing.
constexpr std::uint64_t FoldAsciiWord(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t fromA = w + kOnes * (0x80 - 'a');     // high bit: at least 'a'
    const std::uint64_t pastZ = w + kOnes * (0x80 - 'z' - 1);  // high bit: beyond 'z'
    return w - (((fromA & ~pastZ) & (kOnes * 0x80)) >> 2);    // 0x80 >> 2: 'a' - 'A'
}

// Byte order of two folds, as std::string_view::compare gives it: negative, zero or positive.
int CompareFolds(FoldedView a, FoldedView b);

// Whether n bytes at a equal n bytes at b, each side with a to z raised where asked (an ASCII
// side only): eight at a time.
[[nodiscard]] inline bool BytesEqualRaised(const char* a, bool bRaiseA, const char* b, bool bRaiseB,
                                           std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if ((bRaiseA ? FoldAsciiWord(x) : x) != (bRaiseB ? FoldAsciiWord(y) : y)) return false;
    }
    for (; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((bRaiseA ? FoldAscii(x) : static_cast<char>(x)) !=
            (bRaiseB ? FoldAscii(y) : static_cast<char>(y)))
            return false;
    }
    return true;
}

// True when the two folds are the same text. Inline: the file set's look-ups call it per probe.
// The two pieces of each side are compared in at most three runs that cross no piece's end.
[[nodiscard]] inline bool FoldsEqual(FoldedView a, FoldedView b) {
    if (a.size() != b.size()) return false;
    if (!a.bRaise && !b.bRaise && a.head.size() == b.head.size())
        return a.head == b.head && a.text == b.text;
    const std::string_view as[2] = {a.head, a.text}, bs[2] = {b.head, b.text};
    std::size_t ai = 0, bi = 0, aAt = 0, bAt = 0;
    for (;;) {
        while (ai < 2 && aAt == as[ai].size()) ++ai, aAt = 0;
        while (bi < 2 && bAt == bs[bi].size()) ++bi, bAt = 0;
        if (ai == 2 || bi == 2) return true;  // of equal sizes, both end together
        const std::size_t n = std::min(as[ai].size() - aAt, bs[bi].size() - bAt);
        if (!BytesEqualRaised(as[ai].data() + aAt, a.bRaise, bs[bi].data() + bAt, b.bRaise, n))
            return false;
        aAt += n;
        bAt += n;
    }
}

}  // namespace pairsift
