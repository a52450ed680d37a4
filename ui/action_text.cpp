// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/action_text.h"

#include <QCoreApplication>

#include "actions/action_error.h"
#include "ui/native_text.h"

namespace pairsift {
namespace {

// Looks the text up under the context "ActionText". Since sText is a variable here, the
// translation tools can't collect it from this call, so each caller wraps its literal in
// QT_TRANSLATE_NOOP with that same context. A literal left unwrapped, or marked with another
// context, would show in English even where a translation is installed.
QString Tr(const char* sText) {
    return QCoreApplication::translate("ActionText", sText);
}

// Returns a sentence to append, with its own leading space, so callers join it without a
// separator: 3 gives " 3 files were done before it."
QString DoneSentence(std::optional<std::size_t> nFilesDone) {
    // No count is not the same as a count of zero: an empty optional adds nothing, while 0 still
    // reads " 0 files were done before it."
    if (!nFilesDone) return {};
    // As actions/ counts them: digits only, no grouping.
    return QLatin1Char(' ') +
           (*nFilesDone == 1 ? Tr(QT_TRANSLATE_NOOP("ActionText", "1 file was done before it."))
                             : Tr(QT_TRANSLATE_NOOP("ActionText", "%1 files were done before it."))
                                   .arg(*nFilesDone));
}

// Whole sentences per operation: a translation may need to place the verb anywhere.
QString FailedSentence(FileOperation eOperation, bool bTarget) {
    switch (eOperation) {
        case FileOperation::Delete:
            return bTarget ? Tr(QT_TRANSLATE_NOOP("ActionText",
                                                  "Could not delete \"%1\" to \"%2\": %3."))
                           : Tr(QT_TRANSLATE_NOOP("ActionText", "Could not delete \"%1\": %2."));
        case FileOperation::Copy:
            return bTarget
                       ? Tr(QT_TRANSLATE_NOOP("ActionText", "Could not copy \"%1\" to \"%2\": %3."))
                       : Tr(QT_TRANSLATE_NOOP("ActionText", "Could not copy \"%1\": %2."));
        case FileOperation::Move:
            return bTarget
                       ? Tr(QT_TRANSLATE_NOOP("ActionText", "Could not move \"%1\" to \"%2\": %3."))
                       : Tr(QT_TRANSLATE_NOOP("ActionText", "Could not move \"%1\": %2."));
        case FileOperation::Trash:
            return bTarget ? Tr(QT_TRANSLATE_NOOP("ActionText",
                                                  "Could not move \"%1\" to the Trash \"%2\": %3."))
                           : Tr(QT_TRANSLATE_NOOP("ActionText",
                                                  "Could not move \"%1\" to the Trash: %2."));
        case FileOperation::Read:
            return bTarget
                       ? Tr(QT_TRANSLATE_NOOP("ActionText", "Could not read \"%1\" to \"%2\": %3."))
                       : Tr(QT_TRANSLATE_NOOP("ActionText", "Could not read \"%1\": %2."));
    }
    // Reached only by a value none of the cases names. Leaving out a default label lets compilers
    // warn when an enumerator has no case.
    return bTarget ? Tr(QT_TRANSLATE_NOOP("ActionText", "Could not handle \"%1\" to \"%2\": %3."))
                   : Tr(QT_TRANSLATE_NOOP("ActionText", "Could not handle \"%1\": %2."));
}

// The sentence takes the file alone: neither target nor reason is named for a cancel.
QString CancelledSentence(FileOperation eOperation) {
    switch (eOperation) {
        // Delete leaves the switch for the sentence at the end, which also serves a value without
        // a case.
        case FileOperation::Delete:
            break;
        case FileOperation::Copy:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "Cancelled while copying \"%1\"."));
        case FileOperation::Move:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "Cancelled while moving \"%1\"."));
        case FileOperation::Trash:
            return Tr(
                QT_TRANSLATE_NOOP("ActionText", "Cancelled while moving \"%1\" to the Trash."));
        case FileOperation::Read:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "Cancelled while comparing \"%1\"."));
    }
    return Tr(QT_TRANSLATE_NOOP("ActionText", "Cancelled while deleting \"%1\"."));
}

}  // namespace

QString ActionErrorText(const FileActionError& e) {
    const QString sPath = ShownText(e.path());
    // A cancel arrives as the derived class behind the base reference, so the type has to be asked
    // for before any reason is worded. The count sentence is completed separately and appended
    // after the path is in place, so a "%1" in a file name cannot take the number.
    if (dynamic_cast<const ActionCancelled*>(&e))
        return CancelledSentence(e.operation()).arg(sPath) + DoneSentence(e.filesDone());
    const QString sReason = ActionReasonText(e.code());
    // One arg() call with all its values replaces the placeholders in a single pass. With chained
    // calls, a file named "a%2.txt" would have the "%2" in its name replaced by the next value.
    const QString sSentence =
        e.target().empty()
            ? FailedSentence(e.operation(), false).arg(sPath, sReason)
            : FailedSentence(e.operation(), true).arg(sPath, ShownText(e.target()), sReason);
    return sSentence + DoneSentence(e.filesDone());
}

QString ActionReasonText(const std::error_code& ec) {
    // Error numbers mean something only within their category, so the cast to ActionErrc below is
    // valid only after this check.
    if (ec.category() != ActionCategory()) return ReasonText(ec);
    switch (static_cast<ActionErrc>(ec.value())) {
        case ActionErrc::SameFile:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "the target is the source file itself"));
        case ActionErrc::SourceChanged:
            return Tr(QT_TRANSLATE_NOOP("ActionText",
                                        "the file was written to while it was being copied"));
        case ActionErrc::NotRegular:
            return Tr(
                QT_TRANSLATE_NOOP("ActionText", "the name no longer leads to a regular file"));
        case ActionErrc::TrashNotOwn:
            return Tr(QT_TRANSLATE_NOOP(
                "ActionText", "the trash directory is a link, not a directory, or another user's"));
        case ActionErrc::NotRecycled:
            return Tr(QT_TRANSLATE_NOOP("ActionText",
                                        "it was deleted for good, not put in the Recycle Bin"));
    }
    // A code of our own category that has no case still gets a text, from ReasonText.
    return ReasonText(ec);
}

// Each text is a clause without capital or full stop, because KeptLine puts it after the path and
// a colon, and may add a detail in brackets: "b.txt: it has no other copy".
QString KeepReasonShown(KeepReason eReason) {
    switch (eReason) {
        case KeepReason::Changed:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "it changed after the scan"));
        case KeepReason::NoOtherCopy:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "it has no other copy"));
        case KeepReason::CopyMissing:
            return Tr(
                QT_TRANSLATE_NOOP("ActionText", "its copy is no longer in the target directory"));
        case KeepReason::CopyReplaced:
            return Tr(QT_TRANSLATE_NOOP(
                "ActionText", "its copy in the target directory was replaced or changed"));
        case KeepReason::NameTaken:
            return Tr(QT_TRANSLATE_NOOP(
                "ActionText", "another file of this action already has that name in the target"));
        case KeepReason::CopyGone:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "its copy elsewhere is gone or has changed"));
        case KeepReason::CopyIsItself:
            return Tr(QT_TRANSLATE_NOOP("ActionText",
                                        "its copy elsewhere is this very file under another name"));
        case KeepReason::CopyUnchecked:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "its copy elsewhere could not be checked"));
        // "This name" is the path KeptLine prints in front, so the text is only right when the
        // record's path is the name the file was set aside under.
        case KeepReason::LeftAside:
            return Tr(QT_TRANSLATE_NOOP(
                "ActionText", "it was set aside under this name, and its own name is taken"));
        case KeepReason::NoRoomAside:
            return Tr(QT_TRANSLATE_NOOP(
                "ActionText", "its volume had no room to set it aside while its copy was checked"));
        case KeepReason::PutBack:
            return Tr(QT_TRANSLATE_NOOP("ActionText",
                                        "an interrupted delete had set it aside; it "
                                        "was put back under its own name"));
        case KeepReason::ContentsDiffer:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "its contents differ from every copy"));
        case KeepReason::Unreadable:
            return Tr(
                QT_TRANSLATE_NOOP("ActionText", "its contents could not be compared with a copy"));
        case KeepReason::NoTrash:
            return Tr(QT_TRANSLATE_NOOP("ActionText", "its volume has no trash to move it to"));
    }
    return Tr(QT_TRANSLATE_NOOP("ActionText", "it was kept"));
}

}  // namespace pairsift
