// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace pairsift {

// Pure ASCII names take a copy-and-raise path; others are decoded one character at a time. sName
// must not view sOut, which the second path clears before reading.
void FoldNameInto(std::string_view sName, std::string& sOut) {
    // Most names are ASCII: copy them whole and raise the letters in place.
    bool bAscii = true;
    for (const char c : sName) bAscii &= static_cast<unsigned char>(c) < 0x80;
    if (bAscii) {
        sOut.assign(sName);
        // The unsigned cast makes one test cover both ends: 'z' gives 25, while 'A' gives -32,
        // which wraps to 224 and is left alone.
        for (char& c : sOut)
            if (static_cast<unsigned char>(c - 'a') < 26) c = static_cast<char>(c - 'a' + 'A');
        return;
    }
    sOut.clear();
    const auto* s = reinterpret_cast<const std::uint8_t*>(sName.data());
    const auto length = static_cast<std::int32_t>(sName.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t byte = s[i];
        if (byte < 0x80) {
            sOut.push_back(FoldAscii(byte));
            ++i;
            continue;
        }
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved i past the bad bytes, so the loop still advances.
        if (c < 0) {  // not valid UTF-8: keep those bytes as they are
            sOut.append(sName.data() + start, static_cast<std::size_t>(i - start));
            continue;
        }
        // One code point in, one out, but the encoded length can change: U+0131 takes two bytes,
        // its upper case 'I' one.
        const UChar32 upper = u_toupper(c);
        char buffer[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, upper);
        sOut.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace pairsift
