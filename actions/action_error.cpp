// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/action_error.h"

namespace pairsift {
namespace {

// Turns a failed or cancelled file operation into one readable sentence, and gives reasons that
// have no system code a category of their own. The exception stores the operation, paths, code and
// count; Sentence() picks the cancel or the error wording, and both end with the same optional
// count of finished files. The text is built at construction and again in setFilesDone, so what()
// only hands out a stored string. A new setter for those fields must rebuild what_ too.
class ActionCategoryImpl : public std::error_category {
  public:
    const char* name() const noexcept override { return "pairsift-action"; }
    // The texts are clauses without a full stop because ErrorSentence puts them after a colon and
    // adds the stop. A value without an enumerator, such as 0, reaches the general text.
    std::string message(int value) const override {
        switch (static_cast<ActionErrc>(value)) {
            case ActionErrc::SameFile:
                return "the target is the source file itself";
            case ActionErrc::SourceChanged:
                return "the file was written to while it was being copied";
            case ActionErrc::NotRegular:
                return "the name no longer leads to a regular file";
            case ActionErrc::TrashNotOwn:
                return "the trash directory is a link, not a directory, or another user's";
            case ActionErrc::NotRecycled:
                return "it was deleted for good, not put in the Recycle Bin";
        }
        return "unknown file action error";
    }
};

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The leading space lets the result follow a full stop directly. No count gives an empty string,
// but a count of 0 is still reported: " 0 files were done before it."
std::string DoneSentence(std::optional<std::size_t> nFilesDone) {
    if (!nFilesDone) return {};
    if (*nFilesDone == 1) return " 1 file was done before it.";
    std::string s = " ";
    s += std::to_string(*nFilesDone);
    s += " files were done before it.";
    return s;
}

std::string ErrorSentence(FileOperation eOperation, const std::string& sPath, std::error_code ec,
                          const std::string& sTarget, std::optional<std::size_t> nFilesDone) {
    std::string s;
    if (eOperation == FileOperation::Trash) {
        // "move to the Trash" reads wrongly around the file's name.
        s = "Could not move ";
        s += Quoted(sPath);
        s += " to the Trash";
        if (!sTarget.empty()) {
            s += ' ';
            s += Quoted(sTarget);
        }
    } else {
        s = std::string("Could not ") + OperationName(eOperation) + " " + Quoted(sPath);
        if (!sTarget.empty()) s += " to " + Quoted(sTarget);
    }
    return s + ": " + ec.message() + "." + DoneSentence(nFilesDone);
}

std::string CancelSentence(FileOperation eOperation, const std::string& sPath,
                           std::optional<std::size_t> nFilesDone) {
    // The starting values are already the wording for Delete, so its case only breaks; Trash alone
    // needs words after the file's name.
    const char* sWhat = "deleting";
    const char* sAfter = "";
    switch (eOperation) {
        case FileOperation::Delete:
            break;
        case FileOperation::Copy:
            sWhat = "copying";
            break;
        case FileOperation::Move:
            sWhat = "moving";
            break;
        case FileOperation::Trash:
            sWhat = "moving";
            sAfter = " to the Trash";
            break;
        case FileOperation::Read:
            sWhat = "comparing";
            break;
    }
    return std::string("Cancelled while ") + sWhat + " " + Quoted(sPath) + sAfter + "." +
           DoneSentence(nFilesDone);
}

}  // namespace

const char* OperationName(FileOperation eOperation) {
    switch (eOperation) {
        case FileOperation::Delete:
            return "delete";
        case FileOperation::Copy:
            return "copy";
        case FileOperation::Move:
            return "move";
        case FileOperation::Trash:
            return "move to the Trash";
        case FileOperation::Read:
            return "read";
    }
    return "handle";
}

// std::error_code compares categories by address, so this single static object is what makes two
// equal ActionErrc codes compare equal.
const std::error_category& ActionCategory() {
    static const ActionCategoryImpl kCategory;
    return kCategory;
}

// Argument-dependent lookup finds this when an ActionErrc converts to std::error_code. The
// enumerators start at 1, so none of them tests as success.
std::error_code make_error_code(ActionErrc e) {
    return {static_cast<int>(e), ActionCategory()};
}

// The base keeps no text of its own: what() is ours, so that setFilesDone can complete it.
FileActionError::FileActionError(FileOperation eOperation, std::string sPath, std::error_code ec,
                                 std::string sTarget, std::optional<std::size_t> nFilesDone)
    : std::runtime_error(std::string()),
      operation_(eOperation),
      path_(std::move(sPath)),
      target_(std::move(sTarget)),
      code_(ec),
      filesDone_(nFilesDone),
      what_(Sentence()) {}

// Sentence() reads the other members, so what_ must stay declared last in the class: members are
// initialised in declaration order. The target is stored, but the cancel sentence leaves it out.
FileActionError::FileActionError(Cancel, FileOperation eOperation, std::string sPath,
                                 std::string sTarget, std::optional<std::size_t> nFilesDone)
    : std::runtime_error(std::string()),
      cancelled_(true),
      operation_(eOperation),
      path_(std::move(sPath)),
      target_(std::move(sTarget)),
      code_(std::make_error_code(std::errc::operation_canceled)),
      filesDone_(nFilesDone),
      what_(Sentence()) {}

// Replaces an earlier count, it does not add to it. A pointer taken from what() before this call
// must not be used afterwards.
void FileActionError::setFilesDone(std::size_t nFilesDone) {
    filesDone_ = nFilesDone;
    what_ = Sentence();
}

std::string FileActionError::Sentence() const {
    return cancelled_ ? CancelSentence(operation_, path_, filesDone_)
                      : ErrorSentence(operation_, path_, code_, target_, filesDone_);
}

ActionCancelled::ActionCancelled(FileOperation eOperation, std::string sPath, std::string sTarget,
                                 std::optional<std::size_t> nFilesDone)
    : FileActionError(Cancel{}, eOperation, std::move(sPath), std::move(sTarget), nFilesDone) {}

}  // namespace pairsift
