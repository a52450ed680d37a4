// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace pairsift {
namespace {

// Loads the first of dirs that holds sName for the locale (pairsift_de_DE.qm, then pairsift_de.qm,
// as QTranslator looks for them) and installs it; it lives as long as the application.
bool InstallFirst(const QLocale& locale, const QString& sName, const QStringList& dirs) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& sDir : dirs) {
        if (translator->load(locale, sName, QStringLiteral("_"), sDir) &&
            QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}

}  // namespace

QStringList TranslationDirs() {
    const QString sProgramDir = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(sProgramDir + QStringLiteral("/../share/pairsift/translations")),
            sProgramDir};
}

bool InstallTranslations(const QLocale& locale, const QStringList& dirs) {
    // Qt's own first, so that ours, installed last and so asked first, has the final word.
    (void)InstallFirst(locale, QStringLiteral("qtbase"),
                       QStringList{QLibraryInfo::path(QLibraryInfo::TranslationsPath)} + dirs);
    return InstallFirst(locale, QStringLiteral("pairsift"), dirs);
}

}  // namespace pairsift
