// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
bool NamesMatch(std::string_view a, std::string_view b);

}  // namespace pairsift
