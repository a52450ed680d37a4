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

// A fold held as a view compares as the text it stands for, whether it is stored or an ASCII name
// raised as it is read, on either side, and in one piece or two (a tree's folder, then its name),
// the pieces cut anywhere, long texts compared eight bytes at a time.
TEST(FoldedView, ComparesAsTheTextItStandsFor) {
    const struct {
        FoldedView view;
        std::string text;  // the fold the view stands for
    } views[] = {
        {{"readme.txt", true}, "README.TXT"},
        {{"README.TXT", false}, "README.TXT"},
        {{"README.TXT", true}, "README.TXT"},
        {{"readme.txt", false}, "readme.txt"},  // stored as it is: nothing raised
        {{"readme.tx", true}, "README.TX"},
        {{"README.TXTS", false}, "README.TXTS"},
        {{"a{", true}, "A{"},  // '{' follows 'z': raising 'a' alone must not reorder them
        {{"A`", false}, "A`"},
        {{"", true}, ""},
        {{"\xC3\x84PFEL", false}, "\xC3\x84PFEL"},
        {{"readme.txt", true, "docs/"}, "DOCS/README.TXT"},
        {{"s/readme.txt", true, "doc"}, "DOCS/README.TXT"},
        {{"ADME.TXT", true, "docs/re"}, "DOCS/README.TXT"},
        {{"", true, "docs/readme.txt"}, "DOCS/README.TXT"},
        {{"DOCS/README.TXT", false}, "DOCS/README.TXT"},
        {{"readme.txu", true, "docs/"}, "DOCS/README.TXU"},
        {{"holiday-2019-beach.jpg", true, "photos/2019/"}, "PHOTOS/2019/HOLIDAY-2019-BEACH.JPG"},
        {{"PHOTOS/2019/HOLIDAY-2019-BEACH.JPG", false}, "PHOTOS/2019/HOLIDAY-2019-BEACH.JPG"},
        {{"-2019-BEACH.JPG", false, "PHOTOS/2019/HOLIDAY"}, "PHOTOS/2019/HOLIDAY-2019-BEACH.JPG"},
        {{"holiday-2019-beacH.jpg", true, "photos/2018/"}, "PHOTOS/2018/HOLIDAY-2019-BEACH.JPG"},
        {{"HOLIDAY-2019-BEACH.JPG", false, "PHOTOS/2019/"}, "PHOTOS/2019/HOLIDAY-2019-BEACH.JPG"},
        {{"holiday-2019-beach.jpg", false, "PHOTOS/2019/"}, "PHOTOS/2019/holiday-2019-beach.jpg"},
    };
    const auto sign = [](int n) { return (n > 0) - (n < 0); };
    for (const auto& a : views) {
        for (const auto& b : views) {
            EXPECT_EQ(FoldsEqual(a.view, b.view), a.text == b.text) << a.text << " / " << b.text;
            EXPECT_EQ(sign(CompareFolds(a.view, b.view)), sign(a.text.compare(b.text)))
                << a.text << " / " << b.text;
        }
    }
}
