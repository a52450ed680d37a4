// SPDX-License-Identifier: GPL-3.0-or-later
// FixPath and the case fold that every name comparison uses.
#include <gtest/gtest.h>

#include "core/case_fold.h"
#include "core/fix_path.h"

using namespace pairsift;

TEST(FixPath, AddsTheSeparatorOnlyWhenMissing) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "/"},  // a root stays as it is
        {"/data", "/data/"},
        {"/data/", "/data/"},
        {"", "/"},            // the last character of an empty text is no separator
        {"dir\\", "dir\\/"},  // a backslash is an ordinary name character here
        {"/a b/c.d", "/a b/c.d/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FixPath(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(FoldName, FoldsEveryValidCharacterAndKeepsInvalidBytes) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"readme.txt", "README.TXT"},
        {"ReadMe.TXT", "README.TXT"},
        {"\xC3\xA4pfel", "\xC3\x84PFEL"},          // ä -> Ä
        {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},  // αβ -> ΑΒ
        {"stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},                                 // ß has no simple upper case: kept
        {"a\xFFz", "A\xFFZ"},                  // a lone invalid byte passes unchanged
        {"\xC3", "\xC3"},                      // a cut-off sequence too
        {"x\xED\xA0\x80y", "X\xED\xA0\x80Y"},  // an encoded surrogate is not valid UTF-8
        {"", ""},
        {" lead and trail ", " LEAD AND TRAIL "},  // nothing is trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(FoldName(c.in), c.out) << "input: " << c.in;
}

TEST(FoldName, MatchesIgnoreCaseOnly) {
    EXPECT_TRUE(NamesMatch("readme.txt", "README.TXT"));
    EXPECT_TRUE(NamesMatch("\xC3\xA4.txt", "\xC3\x84.TXT"));
    EXPECT_FALSE(NamesMatch("readme.txt", "readme.txt "));
    EXPECT_FALSE(NamesMatch("a\xFF", "a\xFE"));
    EXPECT_FALSE(
        NamesMatch("stra\xC3\x9F"
                   "e",
                   "STRASSE"));
}
