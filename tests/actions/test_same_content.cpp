// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two files byte for byte, on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "actions/action_error.h"
#include "actions/same_content.h"
#include "tests/actions/action_fixture.h"
#include "tests/sys_call_faults.h"

using namespace pairsift;
using namespace pairsift::testing;

namespace {

// Crosses the comparison's block boundary more than twice.
const std::size_t kLarge = (2u << 20) + 5;

// Each byte is the low eight bits of i * 131 + i / 7: index 1 gives 131, index 7 gives 918 & 0xFF
// = 150. The product alone would repeat every 256 bytes; with i / 7 added the pattern repeats
// every 1792, which does not divide 1 MiB, so blocks compared at the wrong offset would differ.
std::string Pattern(std::size_t nSize) {
    std::string s(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

struct Pair {
    const char* name;
    std::string a;
    std::string b;
    ContentMatch expected;
};
void PrintTo(const Pair& c, std::ostream* os) {
    *os << c.name;
}

// Works on its own copy of the string and flips the lowest bit of one byte, the smallest possible
// difference at equal length. nAt must be below the size.
std::string ChangedAt(std::string s, std::size_t nAt) {
    s[nAt] = static_cast<char>(s[nAt] ^ 1);
    return s;
}

class CompareContentsCase : public TempDirTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(CompareContentsCase, TellsEqualBytesFromAnyDifference) {
    const Pair& c = GetParam();
    WriteFile(root_ + "/a", c.a);
    WriteFile(root_ + "/b", c.b);
    EXPECT_EQ(CompareContents(root_ + "/a", root_ + "/b"), c.expected);
    // The order of the files must not matter, so each case is compared both ways.
    EXPECT_EQ(CompareContents(root_ + "/b", root_ + "/a"), c.expected);
}

// These two must stand above the cases: objects in one source file are initialised in the order
// they are written, and the cases copy them.
const std::string kSmall = Pattern(1000);
const std::string kBig = Pattern(kLarge);

// OtherLength shares all of its first 1000 bytes, so only the size differs. LargeAtBlockEdge
// changes byte 1048576, the first one after 1 MiB, and LargeLastByte the final byte 2097156, in
// the short piece after 2 MiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareContentsCase,
    ::testing::Values(
        Pair{"TrueCopy", kSmall, kSmall, ContentMatch::Equal},
        Pair{"BothEmpty", "", "", ContentMatch::Equal},
        Pair{"FirstByte", kSmall, ChangedAt(kSmall, 0), ContentMatch::Different},
        Pair{"MiddleByte", kSmall, ChangedAt(kSmall, 500), ContentMatch::Different},
        Pair{"LastByte", kSmall, ChangedAt(kSmall, 999), ContentMatch::Different},
        Pair{"OtherLength", kSmall, kSmall + "x", ContentMatch::Different},
        Pair{"LargeTrueCopy", kBig, kBig, ContentMatch::Equal},
        Pair{"LargeAtBlockEdge", kBig, ChangedAt(kBig, 1u << 20), ContentMatch::Different},
        Pair{"LargeLastByte", kBig, ChangedAt(kBig, kLarge - 1), ContentMatch::Different}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class CompareContentsTest : public TempDirTest {};

// The bytes are equal of necessity here, so answering Equal would present one file as two copies.
// The link is passed once as the second and once as the first argument.
TEST_F(CompareContentsTest, OneFileUnderTwoNamesIsNoCopy) {
    WriteFile(root_ + "/a", kSmall);
    fs::create_hard_link(root_ + "/a", root_ + "/hard");
    fs::create_symlink(root_ + "/a", root_ + "/soft");
    EXPECT_EQ(CompareContents(root_ + "/a", root_ + "/hard"), ContentMatch::SameFile);
    EXPECT_EQ(CompareContents(root_ + "/soft", root_ + "/a"), ContentMatch::SameFile);
}

TEST_F(CompareContentsTest, AFileThatCannotBeReadIsReportedByName) {
    WriteFile(root_ + "/a", kSmall);
    Dir("dir");
    struct Case {
        std::string other;
        std::error_code reason;
    };
    const std::vector<Case> cases = {
        {root_ + "/dir", make_error_code(ActionErrc::NotRegular)},
        {root_ + "/gone", std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const Case& c : cases) {
        // The unreadable file is passed in both positions, so the error has to name the right one
        // and not simply the first.
        for (const bool bFirst : {true, false}) {
            try {
                if (bFirst)
                    CompareContents(c.other, root_ + "/a");
                else
                    CompareContents(root_ + "/a", c.other);
                // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run.
                ADD_FAILURE() << c.other << " compared without an error";
            } catch (const FileActionError& e) {
                EXPECT_EQ(e.operation(), FileOperation::Read);
                EXPECT_EQ(e.path(), c.other);
                // Codes are equal only within one category, and a missing file may be reported in
                // the system category while the expected code is generic. Their default conditions
                // map both to the same value.
                EXPECT_EQ(e.code().default_error_condition(), c.reason.default_error_condition())
                    << e.what();
            }
        }
    }
}

// Root reads any file: the check runs in a child that is not root.
TEST_F(CompareContentsTest, AFileWithoutReadPermissionIsReported) {
    if (!CanBecomeUnprivileged()) GTEST_SKIP() << "a child cannot give up root's rights here";
    WriteFile(root_ + "/a", kSmall);
    WriteFile(root_ + "/locked", kSmall);
    fs::permissions(root_ + "/locked", fs::perms::none);
    // The child runs as another user and needs search permission on root_ to reach the files;
    // without it, /a would be refused too.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_EXIT(
        {
            if (!BecomeUnprivileged()) std::exit(2);
            try {
                CompareContents(root_ + "/a", root_ + "/locked");
            } catch (const FileActionError& e) {
                // Only the right path together with the right error gives exit code 0. Any other
                // error is printed and ends in code 1, as does a comparison that succeeds.
                if (e.path() == root_ + "/locked" && e.code() == std::errc::permission_denied)
                    std::exit(0);
                std::fprintf(stderr, "%s\n", e.what());
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CompareContentsTest, AReadThatFailsIsReportedWithTheFile) {
    WriteFile(root_ + "/a", kSmall);
    WriteFile(root_ + "/b", kSmall);
    SysCallFaults faults;
    // The count relies on a being read first. If the order of reading changed, the error could
    // name a and the path check below would fail.
    faults.FailAfter<&sys::Calls::read>(2, EIO);  // a reads to its end, b not at all
    try {
        CompareContents(root_ + "/a", root_ + "/b");
        FAIL() << "a failed read compared";
    } catch (const FileActionError& e) {
        EXPECT_EQ(e.operation(), FileOperation::Read);
        EXPECT_EQ(e.path(), root_ + "/b");
        EXPECT_EQ(e.code(), std::errc::io_error);
    }
}

TEST_F(CompareContentsTest, ReportsProgressAndStopsOnCancel) {
    WriteFile(root_ + "/a", kBig);
    WriteFile(root_ + "/b", kBig);
    std::vector<std::int64_t> done;
    EXPECT_EQ(CompareContents(root_ + "/a", root_ + "/b",
                              [&](std::int64_t nDone, std::int64_t nTotal) {
                                  EXPECT_EQ(nTotal, static_cast<std::int64_t>(kLarge));
                                  done.push_back(nDone);
                                  return ProgressAnswer::Continue;
                              }),
              ContentMatch::Equal);
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    // The last report may stay below the total, so only the upper bound is checked.
    EXPECT_LE(done.back(), static_cast<std::int64_t>(kLarge));

    int nAsked = 0;
    try {
        CompareContents(root_ + "/a", root_ + "/b", [&](std::int64_t, std::int64_t) {
            ++nAsked;
            return ProgressAnswer::Cancel;
        });
        FAIL() << "a cancelled comparison gave an answer";
    } catch (const ActionCancelled& e) {
        // Cancel has to take effect at once: a second question after it would raise the count to
        // 2.
        EXPECT_EQ(nAsked, 1);
        // A cancelled comparison carries the path of the first file.
        EXPECT_EQ(e.path(), root_ + "/a");
    }
}

}  // namespace
