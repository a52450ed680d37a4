// SPDX-License-Identifier: GPL-3.0-or-later
// The case fold on Windows: the system's own upper-case conversion (the one its file systems
// compare names with), applied to each code point alone so that no context (a final sigma, a
// locale's dotted i) changes a name's key.
#include <windows.h>

#include <array>

#include "core/case_fold.h"
#include "core/win_text.h"

namespace pairsift {
namespace {

// LCMapStringEx on one code point, in the invariant locale; the code point itself when the system
// gives no single code point back.
char32_t SystemUpper(char32_t c) {
    wchar_t in[2];
    int nIn = 1;
    if (c >= 0x10000) {
        in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        nIn = 2;
    } else {
        in[0] = static_cast<wchar_t>(c);
    }
    wchar_t out[4];
    const int nOut =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, nIn, out, 4, nullptr, nullptr, 0);
    if (nOut == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
    if (nOut == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
    return c;
}

// The basic plane is looked up once, at the first fold, rather than asked of the system per
// character.
const std::array<char16_t, 0x10000>& BmpUpper() {
    static const auto* kTable = [] {
        auto* table = new std::array<char16_t, 0x10000>;
        for (char32_t c = 0; c < 0x10000; ++c) {
            const bool bSurrogate = c >= 0xD800 && c <= 0xDFFF;
            const char32_t u = bSurrogate ? c : SystemUpper(c);
            (*table)[c] = static_cast<char16_t>(u < 0x10000 ? u : c);
        }
        return table;
    }();
    return *kTable;
}

}  // namespace

void FoldNameInto(std::string_view sName, std::string& sOut) {
    sOut.clear();
    for (std::size_t i = 0; i < sName.size();) {
        const auto byte = static_cast<unsigned char>(sName[i]);
        if (byte < 0x80) {
            sOut.push_back(FoldAscii(byte));
            ++i;
            continue;
        }
        const std::size_t start = i;
        // An encoded surrogate counts as invalid here, as on Linux: its bytes are kept.
        const std::int32_t c = win::NextCodePoint(sName, i, false);
        if (c < 0) {
            sOut.append(sName.data() + start, i - start);
            continue;
        }
        const char32_t upper = c < 0x10000 ? BmpUpper()[c] : SystemUpper(c);
        win::AppendUtf8(sOut, upper);
    }
}

}  // namespace pairsift
