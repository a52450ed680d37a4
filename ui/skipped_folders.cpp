// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skipped_folders.h"

#include <QCoreApplication>

#include "ui/native_text.h"

namespace pairsift {

QString SkipReasonText(const tree::SkippedDirectory& oDir) {
    switch (oDir.reason) {
        case tree::SkipReason::OtherDevice:
            return QCoreApplication::translate("SkippedFolders",
                                               "another file system is mounted there");
        case tree::SkipReason::Repeated:
            return QCoreApplication::translate("SkippedFolders",
                                               "it is a folder already read under another name");
        case tree::SkipReason::Vanished:
            return QCoreApplication::translate("SkippedFolders",
                                               "it was removed or renamed while it was read");
        case tree::SkipReason::Unreadable:
            break;
    }
    return oDir.error ? ReasonText(oDir.error)
                      : QCoreApplication::translate("SkippedFolders", "it could not be read");
}

}  // namespace pairsift
