// SPDX-License-Identifier: GPL-3.0-or-later
// What is the same on every platform, whatever does the folding: the fold as a new string, and the
// comparisons of folds held as views.
#include <algorithm>
#include <cstring>

#include "core/case_fold.h"

namespace pairsift {

std::string FoldName(std::string_view sName) {
    std::string sOut;
    sOut.reserve(sName.size());
    FoldNameInto(sName, sOut);
    return sOut;
}

bool NamesMatch(std::string_view a, std::string_view b) {
    return FoldName(a) == FoldName(b);
}

bool IsAscii(std::string_view sText) {
    for (const char c : sText)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::size_t FoldedView::copy(char* out, std::size_t n, std::size_t nFrom) const {
    std::size_t k = 0;
    if (nFrom < head.size()) {
        k = std::min(n, head.size() - nFrom);
        std::memcpy(out, head.data() + nFrom, k);
    }
    if (k == n) return k;
    const std::size_t nInText = nFrom + k - head.size();  // where text's bytes begin
    if (nInText < text.size()) {
        const std::size_t m = std::min(n - k, text.size() - nInText);
        std::memcpy(out + k, text.data() + nInText, m);
        k += m;
    }
    return k;
}

int CompareFolds(FoldedView a, FoldedView b) {
    if (!a.bRaise && !b.bRaise && a.head.empty() && b.head.empty()) return a.text.compare(b.text);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace pairsift
