// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_file_place.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "ui/native_text.h"

namespace pairsift {
namespace {

// Whether a file can be made in sDir, found out by making one: the permission bits do not say it
// (an administrator, a read-only volume, the access lists of Windows).
bool CanMakeFileIn(const QString& sDir) {
    if (sDir.isEmpty() || !QFileInfo(sDir).isDir()) return false;
    QTemporaryFile probe(sDir + QStringLiteral("/.pairsift-probe-XXXXXX"));
    return probe.open();  // removed again when it goes
}

}  // namespace

std::string ListFileDirectory(const std::string& sProgramDir) {
    const QString sProgram = ShownText(sProgramDir);
    if (CanMakeFileIn(sProgram)) return sProgramDir;
    const QString sDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!sDocuments.isEmpty() && QFileInfo(sDocuments).isDir()) return NativeText(sDocuments);
    return NativeText(QDir::homePath());
}

}  // namespace pairsift
