// SPDX-License-Identifier: GPL-3.0-or-later
// The messages the action command shows when a file operation ends an action.
#include <gtest/gtest.h>

#include "actions/action_error.h"

using namespace pairsift;

namespace {

// Checks the sentences that file action errors give through what(), and that a cancel keeps its
// type when the number of finished files is added later. Table rows pair a ready-made error with
// its full expected text, and one parameterised test compares the two. WithFilesDone sets the
// count on a copy and returns it for use in a row; the last test sets it on an error in flight
// instead.
template <typename Error>
Error WithFilesDone(Error e, std::size_t n) {
    e.setFilesDone(n);
    return e;
}

// The error is held by value as FileActionError, so a row made from ActionCancelled keeps only its
// base part. These rows can check its text but not its type.
struct Message {
    const char* name;
    FileActionError error;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the object's bytes.
void PrintTo(const Message& c, std::ostream* os) {
    *os << c.name;
}

class ActionErrorMessage : public ::testing::TestWithParam<Message> {};

TEST_P(ActionErrorMessage, IsASentenceNamingFileOperationReasonAndCount) {
    EXPECT_EQ(std::string(GetParam().error.what()), GetParam().expected);
}

// The reason text comes from the standard library's generic category, so the expected strings hold
// only where it uses this wording.
const std::error_code kGone = std::make_error_code(std::errc::no_such_file_or_directory);

// A count of 0 is not the same as no count: CopyNamesBothEnds passes 0 and expects "0 files were
// done", while DeleteWithoutCount expects no such sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionErrorMessage,
    ::testing::Values(
        Message{"DeleteWithoutCount", FileActionError(FileOperation::Delete, "/d/a", kGone),
                "Could not delete \"/d/a\": No such file or directory."},
        Message{"CopyNamesBothEnds",
                FileActionError(FileOperation::Copy, "/d/a", make_error_code(ActionErrc::SameFile),
                                "/d/./a", 0),
                "Could not copy \"/d/a\" to \"/d/./a\": the target is the source file itself. 0 "
                "files were done before it."},
        Message{"OneFileDone", FileActionError(FileOperation::Delete, "/d/a", kGone, {}, 1),
                "Could not delete \"/d/a\": No such file or directory. 1 file was done before it."},
        Message{"CountAddedLater",
                WithFilesDone(FileActionError(FileOperation::Delete, "/d/a", kGone), 12),
                "Could not delete \"/d/a\": No such file or directory. 12 files were done before "
                "it."},
        Message{"Cancelled", WithFilesDone(ActionCancelled(FileOperation::Copy, "/d/a", "/t/a"), 2),
                "Cancelled while copying \"/d/a\". 2 files were done before it."},
        Message{"TrashNamesTheTrashItFailedAt",
                FileActionError(FileOperation::Trash, "/m/a",
                                std::make_error_code(std::errc::read_only_file_system),
                                "/m/.Trash-1000"),
                "Could not move \"/m/a\" to the Trash \"/m/.Trash-1000\": Read-only file system."},
        Message{"TrashCancelled", ActionCancelled(FileOperation::Trash, "/m/a"),
                "Cancelled while moving \"/m/a\" to the Trash."},
        Message{"ReadFailure",
                FileActionError(FileOperation::Read, "/d/a",
                                std::make_error_code(std::errc::permission_denied)),
                "Could not read \"/d/a\": Permission denied."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The count is added where a batch ends, by a catch of the base that rethrows: the error that
// arrives further up is still the one thrown.
TEST(ActionError, CancelKeepsItsKindWhenTheCountIsAdded) {
    try {
        try {
            throw ActionCancelled(FileOperation::Delete, "/d/a");
        } catch (FileActionError& e) {
            e.setFilesDone(3);
            // A bare throw passes on the same object, with its type and the new count. Writing
            // "throw e" would copy only the FileActionError part, and the ActionCancelled handler
            // below would not match.
            throw;
        }
    } catch (const ActionCancelled& e) {
        EXPECT_STREQ(e.what(), "Cancelled while deleting \"/d/a\". 3 files were done before it.");
        EXPECT_EQ(e.code(), std::errc::operation_canceled);
        EXPECT_EQ(e.filesDone(), 3u);
        EXPECT_EQ(e.operation(), FileOperation::Delete);
        // Leaving here is the only way past FAIL().
        return;
    } catch (...) {
    }
    FAIL() << "a cancel must stay distinguishable from a failure";
}

}  // namespace
