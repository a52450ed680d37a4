// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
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

// True when the two folds are the same text. Inline: the file set's look-ups call it per probe.
[[nodiscard]] inline bool FoldsEqual(FoldedView a, FoldedView b) {
    if (a.size() != b.size()) return false;
    if (!a.bRaise && !b.bRaise && a.head.size() == b.head.size())
        return a.head == b.head && a.text == b.text;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace pairsift
