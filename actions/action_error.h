// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pairsift {

// What a file action was doing when it failed. Trash moves a file to the platform's trash instead
// of deleting it; Read reads a file's bytes to compare them with another's.
enum class FileOperation { Delete, Copy, Move, Trash, Read };

// The name of an operation as the messages use it: "delete", "copy", "move", "move to the Trash",
// "read".
const char* OperationName(FileOperation eOperation);

// Reasons of our own that the operating system has no code for. They compare equal to themselves
// only; message() gives the sentence the reports show.
enum class ActionErrc {
    SameFile = 1,   // the copy's target is the source file itself
    SourceChanged,  // the source was written to (length or times moved) while it was being copied
    NotRegular,     // the name no longer leads to a regular file
    TrashNotOwn,    // a trash directory is a link, not a directory, or another user's
    NotRecycled,    // the shell deleted the file for good although it was asked to recycle it
};
const std::error_category& ActionCategory();
[[nodiscard]] std::error_code make_error_code(ActionErrc e);

// A file operation that failed. Carries the file (and for a copy its target), the operation, the
// reason and, when it ended a batch, how many files of the action were done before it. what() is a
// full sentence, e.g.
//   Could not delete "/data/a.txt": No such file or directory. 3 files were done before it.
//   Could not move "/data/a.txt" to the Trash "/data/.Trash-1000": Read-only file system.
// Paths are the native bytes; a caller that shows them decodes them.
class FileActionError : public std::runtime_error {
  public:
    FileActionError(FileOperation eOperation, std::string sPath, std::error_code ec,
                    std::string sTarget = {}, std::optional<std::size_t> nFilesDone = {});

    const char* what() const noexcept override { return what_.c_str(); }
    FileOperation operation() const { return operation_; }
    const std::string& path() const { return path_; }
    // A copy's target, or the trash directory a Trash failed at; otherwise empty.
    const std::string& target() const { return target_; }
    [[nodiscard]] std::error_code code() const { return code_; }
    std::optional<std::size_t> filesDone() const { return filesDone_; }

    // Records that this error ended a batch after nFilesDone files, what() included. Meant for a
    // catch by reference that rethrows with `throw;`, which keeps the error's own kind (a cancel
    // stays a cancel):
    //     catch (FileActionError& e) { e.setFilesDone(n); throw; }
    void setFilesDone(std::size_t nFilesDone);

  protected:
    struct Cancel {};
    FileActionError(Cancel, FileOperation eOperation, std::string sPath, std::string sTarget,
                    std::optional<std::size_t> nFilesDone);

  private:
    std::string Sentence() const;

    bool cancelled_ = false;
    FileOperation operation_;
    std::string path_;
    std::string target_;
    std::error_code code_;
    std::optional<std::size_t> filesDone_;
    std::string what_;
};

// The user asked to stop. It ends an action the way a failure does (nothing after it is done, a
// partly written copy is removed) but is not one: catch it before FileActionError to tell them
// apart. code() is std::errc::operation_canceled; path() is the file that was being worked on.
class ActionCancelled : public FileActionError {
  public:
    ActionCancelled(FileOperation eOperation, std::string sPath, std::string sTarget = {},
                    std::optional<std::size_t> nFilesDone = {});
};

}  // namespace pairsift

template <>
struct std::is_error_code_enum<pairsift::ActionErrc> : std::true_type {};
