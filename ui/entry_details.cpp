// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/entry_details.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QToolTip>

#include "ui/file_list_model.h"
#include "ui/native_text.h"

namespace pairsift {
namespace {

QString Tr(const char* sText) {
    return QCoreApplication::translate("EntryDetails", sText);
}

// One file's line, "path — size". Where that is wider than nMaxWidth the size goes on a line of
// its own and the path loses its middle: the name at its end and the root at its start are what
// tell files apart.
QString Line(const clsFile& oFile, const QFontMetrics& metrics, int nMaxWidth) {
    const QString sPath = ShownText(FullPath(oFile));
    const QString sSize = SizeText(oFile.FileSize);
    if (nMaxWidth <= 0 ||
        metrics.horizontalAdvance(sPath + QStringLiteral(" \u2014 ") + sSize) <= nMaxWidth)
        return sPath.toHtmlEscaped() + QStringLiteral(" &mdash; ") + sSize.toHtmlEscaped();
    const QString sIndent = QStringLiteral("    ");
    return metrics.elidedText(sPath, Qt::ElideMiddle, nMaxWidth).toHtmlEscaped() +
           QStringLiteral("<br>") +
           metrics.elidedText(sIndent + sSize, Qt::ElideRight, nMaxWidth).toHtmlEscaped();
}

}  // namespace

QString SizeText(std::int64_t nBytes) {
    const QLocale locale;
    const QString sBytes = locale.toString(static_cast<qlonglong>(nBytes));
    if (nBytes == 1) return Tr(QT_TRANSLATE_NOOP("EntryDetails", "%1 byte")).arg(sBytes);
    if (nBytes < 1024) return Tr(QT_TRANSLATE_NOOP("EntryDetails", "%1 bytes")).arg(sBytes);
    return Tr(QT_TRANSLATE_NOOP("EntryDetails", "%1 bytes (%2)"))
        .arg(sBytes, locale.formattedDataSize(nBytes, 1, QLocale::DataSizeTraditionalFormat));
}

QString EntryDetails(const clsFile& oFile, const Evidence& oEvidence, int nMaxWidth) {
    const QFontMetrics metrics(QToolTip::font());
    QString sText = QStringLiteral("<p style='white-space:pre'>") + Line(oFile, metrics, nMaxWidth);
    bool bFirst = true;
    // A scan over every match: a tooltip is one look-up now and then, and needs no index kept.
    for (const Evidence::Match& match : oEvidence.matches()) {
        if (match.original != &oFile) continue;
        if (bFirst)
            sText += QStringLiteral("<br>") +
                     Tr(QT_TRANSLATE_NOOP("EntryDetails", "Matched by:")).toHtmlEscaped();
        bFirst = false;
        sText += QStringLiteral("<br>") + Line(*match.other, metrics, nMaxWidth);
    }
    return sText + QStringLiteral("</p>");
}

QString EntryDetailsText(const clsFile& oFile, const Evidence& oEvidence) {
    const QString sDash = QStringLiteral(" \u2014 ");
    QString sText = ShownText(FullPath(oFile)) + sDash + SizeText(oFile.FileSize);
    bool bFirst = true;
    for (const Evidence::Match& match : oEvidence.matches()) {
        if (match.original != &oFile) continue;
        if (bFirst)
            sText += QLatin1Char('\n') + Tr(QT_TRANSLATE_NOOP("EntryDetails", "Matched by:"));
        bFirst = false;
        sText += QLatin1Char('\n') + ShownText(FullPath(*match.other)) + sDash +
                 SizeText(match.other->FileSize);
    }
    return sText;
}

EntryDetailsTip::EntryDetailsTip(QListView* lst, const FileSetPtr* pFiles,
                                 const Evidence* pEvidence)
    : QObject(lst), lst_(lst), viewport_(lst->viewport()), pFiles_(pFiles), pEvidence_(pEvidence) {
    lst->installEventFilter(this);
    viewport_->installEventFilter(this);
}

const clsFile* EntryDetailsTip::RecordOf(int row) const {
    const auto* model = qobject_cast<const FileListModel*>(lst_->model());
    const FileSet* oFiles = pFiles_->get();
    if (!model || !oFiles || row < 0 || row >= model->rowCount()) return nullptr;
    // The row's record by its name, which is one file's in its directory. A walk over the set
    // costs a few milliseconds at a million files, once per tooltip; keeping each row's record
    // would cost every list memory instead.
    const std::string sName = model->NativeName(row);
    for (const clsFile* oFile : *oFiles) {
        if (IsRelativePath(*oFile, sName)) return oFile;
    }
    return nullptr;
}

QString EntryDetailsTip::DetailsOf(int row) const {
    const clsFile* oFile = RecordOf(row);
    if (!oFile) return {};
    // Every line fits the screen the list is on, with the tooltip's frame and margins.
    const QScreen* screen = lst_->screen() ? lst_->screen() : QGuiApplication::primaryScreen();
    const int nMaxWidth = screen ? screen->availableGeometry().width() * 9 / 10 : 0;
    return EntryDetails(*oFile, *pEvidence_, nMaxWidth);
}

void EntryDetailsTip::Describe(int row) const {
    // The whole details, paths unshortened, for a screen reader and for whoever needs them whole.
    const clsFile* oFile = RecordOf(row);
    lst_->setAccessibleDescription(oFile ? EntryDetailsText(*oFile, *pEvidence_) : QString());
}

bool EntryDetailsTip::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the filter also sees the events of the list's own destruction, when the
    // list may no longer be asked anything.
    if (event->type() == QEvent::ToolTip && watched == viewport_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = lst_->indexAt(help->pos());
        const QString sText = index.isValid() ? DetailsOf(index.row()) : QString();
        if (index.isValid()) Describe(index.row());
        if (sText.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), sText, lst_->viewport(), lst_->visualRect(index));
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == lst_ &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::WhatsThis)) {
        const QModelIndex index = lst_->currentIndex();
        const QString sText = index.isValid() ? DetailsOf(index.row()) : QString();
        if (sText.isEmpty()) return false;
        Describe(index.row());
        const QRect rect = lst_->visualRect(index);
        QToolTip::showText(lst_->viewport()->mapToGlobal(rect.bottomLeft()), sText,
                           lst_->viewport(), rect);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pairsift
