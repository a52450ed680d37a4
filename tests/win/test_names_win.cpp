// SPDX-License-Identifier: GPL-3.0-or-later
// FixPath, the system's case fold and the UTF-8/UTF-16 conversion, on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/case_fold.h"
#include "core/fix_path.h"
#include "core/win_text.h"

using namespace pairsift;

TEST(FixPathWin, AddsTheBackslashOnlyWhenMissing) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\", "C:\\"},  // a drive's root stays as it is
        {"C:\\data", "C:\\data\\"},
        {"C:\\data\\", "C:\\data\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"", "\\"},
        {"C:", "C:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(FixPath(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(FoldNameWin, FoldsEveryValidCharacterAndKeepsInvalidBytes) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"readme.txt", "README.TXT"},
        {"\xC3\xA4pfel", "\xC3\x84PFEL"},          // ä -> Ä
        {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},  // αβ -> ΑΒ
        {"\xD0\xB6\xD1\x91", "\xD0\x96\xD0\x81"},  // жё -> ЖЁ
        {"stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},                                       // ß has no one-character upper case: kept
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X"},  // a character beyond the basic plane
        {"a\xFFz", "A\xFFZ"},                        // a lone invalid byte passes unchanged
        {"\xC3", "\xC3"},                            // a cut-off sequence too
        {"\xE4\xB8z", "\xE4\xB8Z"},                  // and one cut off before an ASCII letter
        {"x\xED\xA0\x80y", "X\xED\xA0\x80Y"},        // an encoded lone surrogate is kept
        {"\xC0\xAFz", "\xC0\xAFZ"},                  // an overlong '/' is no character
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FoldName(c.in), c.out) << "input: " << c.in;
}

TEST(FoldNameWin, MatchesIgnoreCaseOnly) {
    EXPECT_TRUE(NamesMatch("ReadMe.TXT", "readme.txt"));
    EXPECT_TRUE(NamesMatch("\xC3\xA4.txt", "\xC3\x84.TXT"));
    EXPECT_FALSE(NamesMatch("readme.txt", "readme.txt "));
    EXPECT_FALSE(NamesMatch("a\xFF", "a\xFE"));
}

TEST(WideText, EveryNameTheSystemCanHoldSurvivesTheRoundTrip) {
    const std::wstring cases[] = {
        L"plain.txt",
        L"caf\u00E9 \u00E4.txt",
        L"\U0001F600 \U0001D11E.txt",  // beyond the basic plane: one pair of surrogates each
        std::wstring(L"lone \xD800 high"),
        std::wstring(L"lone \xDC00 low"),
        std::wstring(L"swapped \xDC00\xD800"),
        std::wstring(L"ends high \xD83D"),
        L"",
    };
    for (const std::wstring& s : cases) {
        EXPECT_EQ(win::Widen(win::Narrow(s)), s) << win::Narrow(s);
    }
    EXPECT_EQ(win::Narrow(L"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(win::Narrow(std::wstring(1, wchar_t(0xD800))), "\xED\xA0\x80");
    EXPECT_EQ(win::Widen("a\xFF"), L"a\uFFFD");  // no system name is spelled so: a marked loss
}

TEST(WideText, LongPathIsAbsoluteResolvedAndMarked) {
    const struct {
        const char* in;
        const wchar_t* out;
    } cases[] = {
        {"C:\\data\\a.txt", L"\\\\?\\C:\\data\\a.txt"},
        {"C:/data/./x/../a.txt", L"\\\\?\\C:\\data\\a.txt"},
        {"\\\\server\\share\\a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
        {"\\\\?\\C:\\kept\\.\\as is", L"\\\\?\\C:\\kept\\.\\as is"},
    };
    for (const auto& c : cases) EXPECT_EQ(win::LongPath(c.in), c.out) << c.in;
}

TEST(WideText, SystemErrorsCarryTheSystemsTextAndTheirMeaning) {
    const std::error_code ec = win::Win32Error(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(win::Win32Error(ERROR_ACCESS_DENIED), std::errc::permission_denied);
    EXPECT_FALSE(ec.message().empty());
    EXPECT_NE(ec.message().back(), '\n');
    EXPECT_NE(ec.message().back(), '.');  // the reports end the sentence themselves
}
