// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sentences the action command shows for what actions/ reports, worded in ui/ so that they can
// be translated: actions/ is Qt-free and words its own what() in English only. Without a
// translation each text is exactly what actions/ would have said (FileActionError::what(),
// KeepReasonText); the reason the operating system gives stays in the system's own words.

#include <QString>
#include <system_error>

#include "actions/action_report.h"

namespace pairsift {

class FileActionError;

// The failed or cancelled operation, its file (and target), the reason and how many files were
// done before it: FileActionError::what(), translated.
QString ActionErrorText(const FileActionError& e);

// The reason of a failure: our own reasons (ActionCategory) translated, the system's as it words
// them.
QString ActionReasonText(const std::error_code& ec);

// Why a file was kept, to follow its name: KeepReasonText, translated.
QString KeepReasonShown(KeepReason eReason);

}  // namespace pairsift
