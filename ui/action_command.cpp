// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/action_command.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string>

#include "actions/action_error.h"
#include "actions/action_report.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "actions/list_file.h"
#include "actions/trash.h"
#include "core/fix_path.h"
#include "ui/action_progress.h"
#include "ui/action_text.h"
#include "ui/frm_compare.h"
#include "ui/frm_get_dir.h"
#include "ui/list_file_place.h"
#include "ui/native_text.h"
#include "ui/settings.h"

namespace pairsift {
namespace {

enum class Action { Delete, Move, Copy, SaveList };

// The classes, in the order every action handles them.
struct ActionClass {
    const char* sName;  // as in the captions: "Move New Files To"
    QCheckBox* frmCompare::*chk;
    const FileSetPtr& (Comparison::*set)() const;
    const char* sListFile;
    bool bSame;  // only a Same file can lack another copy
};
constexpr ActionClass kClasses[] = {
    //: The class, for "Move %1 Files To" and "Copy %1 Files To"
    {QT_TRANSLATE_NOOP("pairsift::ActionCommand", "New"), &frmCompare::chkNew, &Comparison::New,
     "NewFiles.txt", false},
    //: The class, for "Move %1 Files To" and "Copy %1 Files To"
    {QT_TRANSLATE_NOOP("pairsift::ActionCommand", "Different"), &frmCompare::chkDiff,
     &Comparison::Diff, "DifferentFiles.txt", false},
    //: The class, for "Move %1 Files To" and "Copy %1 Files To"
    {QT_TRANSLATE_NOOP("pairsift::ActionCommand", "Same"), &frmCompare::chkSame, &Comparison::Same,
     "SameFiles.txt", true},
};

const char* const kActionTitle =
    QT_TRANSLATE_NOOP("pairsift::ActionCommand", "File Compare Action");

// How many kept files the message names before it only counts the rest, and how many its
// details list: a million kept files must not make a box nobody can read or the program slow.
constexpr std::size_t kKeptShown = 15;
constexpr std::size_t kKeptDetailed = 10000;

QString Shown(std::string_view sNative) {
    return ShownText(sNative);
}

std::string Native(const QString& s) {
    return NativeText(s);
}

// The original directory, as its files' records name it; "" before one was read.
std::string OriginalDir(const frmCompare& frm) {
    for (const FileSetPtr& oSet : {frm.oNew, frm.oSame, frm.oDiff}) {
        if (oSet && !oSet->empty()) return std::string(ScannedDirOf(*oSet->item(1)));
    }
    return {};
}

// A message box lays out its own few parts; these go between its text and its buttons, in the
// text's column, and the Tab key reaches them after the buttons.
void AddBelowText(QMessageBox& box, std::initializer_list<QWidget*> widgets) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* panel = new QWidget(&box);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) column->addWidget(w);
    if (!grid || !buttons || !label) {
        // Not the layout this was written for: still show them, above everything.
        box.layout()->addWidget(panel);
        return;
    }
    int nRow, nColumn, nRows, nColumns;
    grid->getItemPosition(grid->indexOf(label), &nRow, &nColumn, &nRows, &nColumns);
    const int nTextColumn = nColumn;
    grid->getItemPosition(grid->indexOf(buttons), &nRow, &nColumn, &nRows, &nColumns);
    grid->removeWidget(buttons);
    grid->addWidget(panel, nRow, nTextColumn);
    grid->addWidget(buttons, nRow + 1, 0, 1, grid->columnCount());
}

QString KeptLine(const KeptFile& oKept) {
    QString sLine =
        ActionCommand::tr("%1: %2").arg(Shown(oKept.path), KeepReasonShown(oKept.reason));
    if (!oKept.detail.empty())
        sLine += QStringLiteral(" (") + Shown(oKept.detail) + QLatin1Char(')');
    return sLine;
}

}  // namespace

void ActionCommand::Run() {
    Action eAction;
    if (frm_.optAction[0]->isChecked())
        eAction = Action::Delete;
    else if (frm_.optAction[1]->isChecked())
        eAction = Action::Move;
    else if (frm_.optAction[2]->isChecked())
        eAction = Action::Copy;
    else if (frm_.optAction[3]->isChecked())
        eAction = Action::SaveList;
    else
        return;

    DeleteMode oDeleteMode;
    if (eAction == Action::Delete) {
        const std::optional<DeleteMode> oAnswer = ConfirmDelete();
        if (!oAnswer) return;
        oDeleteMode = *oAnswer;
    }

    ActionReport oReport;
    try {
        for (const ActionClass& c : kClasses) {
            if (!(frm_.*c.chk)->isChecked()) continue;
            // Our own reference: the set stays alive whatever a dialog in between does.
            const FileSetPtr oFiles = (frm_.oComparison.*c.set)();
            const QString sName = tr(c.sName);
            switch (eAction) {
                case Action::Delete:
                    DeleteFiles(oFiles, oReport, c.bSame ? &frm_.oEvidence : nullptr, oDeleteMode);
                    break;
                case Action::Move:
                    CopyFiles(oFiles, tr("Move %1 Files To").arg(sName), oReport,
                              Transfer::Move);
                    break;
                case Action::Copy:
                    CopyFiles(oFiles, tr("Copy %1 Files To").arg(sName), oReport,
                              Transfer::Copy);
                    break;
                case Action::SaveList:
                    SaveList(oFiles, QString::fromLatin1(c.sListFile));
                    break;
            }
        }
    } catch (const ActionCancelled& e) {
        ShowActionStopped(e, true);
        ShowKeptFiles(oReport);
        return;
    } catch (const FileActionError& e) {
        ShowActionStopped(e, false);
        ShowKeptFiles(oReport);
        return;
    } catch (const std::exception& e) {
        // Not a file's fault (memory ran out): still an action that did not finish, and the
        // program goes on.
        QMessageBox box(QMessageBox::Critical, tr("File Compare Action Failed"),
                        tr("The action was stopped: %1. %2 files were done.")
                            .arg(Shown(e.what()))
                            .arg(oReport.filesDone),
                        QMessageBox::Ok, &frm_);
        box.setObjectName(QStringLiteral("msgActionStopped"));
        box.exec();
        ShowKeptFiles(oReport);
        return;
    }

    ShowKeptFiles(oReport);
    ShowDone();
    if (eAction == Action::Delete || eAction == Action::Move) frm_.Reset();
}

void ActionCommand::DeleteFiles(const FileSetPtr& oFiles, ActionReport& oReport,
                                const Evidence* pEvidence, DeleteMode oMode) {
    if (!oFiles) return;
    const QString sTitle = tr(kActionTitle);
    RunAction(&frm_, sTitle, frm_.nProgressDelayMs, [&](const ProgressCallback& onProgress) {
        pairsift::DeleteFiles(*oFiles, oReport, pEvidence, onProgress, oMode);
    });
}

bool ActionCommand::CopyFiles(const FileSetPtr& oFiles, const QString& sCaption,
                              ActionReport& oReport, Transfer eTransfer) {
    // The chooser stays loaded and hidden afterwards, so the next target choice starts here.
    frmGetDir& oChooser = Chooser();
    oChooser.bDirOnly = true;
    oChooser.SetCaption(sCaption);
    oChooser.SetPlace(ChooserPlace::Target);
    const DirChoice oChoice = oChooser.Show(&frm_);
    // A chooser that never opened a directory names none; FixPath would make that the root.
    if (!oChoice.bChosen || oChoice.sDir.empty()) return false;
    const std::string sTarget = FixPath(oChoice.sDir);
    if (!oFiles) return true;

    RunAction(&frm_, sCaption, frm_.nProgressDelayMs, [&](const ProgressCallback& onProgress) {
        if (eTransfer == Transfer::Move)
            MoveFilesTo(*oFiles, sTarget, oReport, onProgress);
        else
            CopyFilesTo(*oFiles, sTarget, oReport, onProgress);
    });
    return true;
}

void ActionCommand::SaveList(const FileSetPtr& oFiles, const QString& sCaption) {
    // Beside the program where its user may write there; an installed program's directory is
    // not such a place.
    const QString sProposal =
        Shown(FixPath(ListFileDirectory(Native(QCoreApplication::applicationDirPath())))) +
        sCaption;
    const QString sTitle = tr("Save To List File - %1").arg(sCaption);
    const QString sAnswer = QInputDialog::getText(
        &frm_, sTitle, tr("Please type the path and name of the list file:"),
        QLineEdit::Normal, sProposal);
    // Cancel gives the empty answer too: either way there is nothing to write.
    if (sAnswer.isEmpty()) return;

    std::error_code ec;
    if (SaveStringToFile(Native(sAnswer), oFiles ? ListText(*oFiles) : std::string(), ec)) return;
    QMessageBox box(
        QMessageBox::Warning, sTitle,
        tr("Could not write the list file \"%1\": %2.").arg(sAnswer, ReasonText(ec)),
        QMessageBox::Ok, &frm_);
    box.setObjectName(QStringLiteral("msgListNotSaved"));
    box.exec();
}

std::optional<DeleteMode> ActionCommand::ConfirmDelete() {
    QMessageBox box(
        QMessageBox::Question, tr("Confirm Delete"),
        tr("Are you sure you wish to delete the files in the original directory?"),
        QMessageBox::Yes | QMessageBox::No, &frm_);
    box.setObjectName(QStringLiteral("msgConfirmDelete"));
    box.setDefaultButton(QMessageBox::Yes);

    const bool bHasTrash = HasTrash(OriginalDir(frm_));
    auto* chkTrash = new QCheckBox(tr("Move them to the &Trash instead"));
    chkTrash->setObjectName(QStringLiteral("chkTrash"));
    chkTrash->setChecked(bHasTrash && frm_.bTrashChosen);
    auto* chkContent = new QCheckBox(tr(
        "Delete Same Size files only when their &contents match a copy byte for byte"));
    chkContent->setObjectName(QStringLiteral("chkContentCheck"));
    chkContent->setChecked(frm_.bContentCheckChosen);
    chkContent->setVisible(frm_.chkSame->isChecked());
    AddBelowText(box, {chkTrash, chkContent});

    const bool bYes = box.exec() == QMessageBox::Yes;
    // Where there is no trash the box starts unchecked whatever was chosen: that says nothing of
    // what the user wants where there is one.
    if (bHasTrash) frm_.bTrashChosen = chkTrash->isChecked();
    if (frm_.chkSame->isChecked()) frm_.bContentCheckChosen = chkContent->isChecked();
    if (!bYes) return std::nullopt;
    DeleteMode oMode;
    if (chkTrash->isChecked()) oMode.removal = DeleteMode::Removal::Trash;
    if (frm_.chkSame->isChecked() && chkContent->isChecked())
        oMode.sameCheck = DeleteMode::SameCheck::Contents;
    return oMode;
}

void ActionCommand::ShowActionStopped(const FileActionError& e, bool bCancelled) {
    // As what() words it: the operation, the file, the reason and how many files were done.
    const QString sWhat = ActionErrorText(e);
    QMessageBox box(
        bCancelled ? QMessageBox::Warning : QMessageBox::Critical,
        bCancelled ? tr("File Compare Action Cancelled")
                   : tr("File Compare Action Failed"),
        (bCancelled ? tr("The action was cancelled; nothing after this file was done.")
                    : tr("The action was stopped; nothing after this file was done.")) +
            QStringLiteral("\n\n") + sWhat,
        QMessageBox::Ok, &frm_);
    box.setObjectName(QStringLiteral("msgActionStopped"));
    box.exec();
}

void ActionCommand::ShowKeptFiles(const ActionReport& oReport) {
    if (oReport.kept.empty()) return;
    const std::size_t nKept = oReport.kept.size();
    QString sText = nKept == 1 ? tr("This file was kept where it is:\n")
                               : tr("These %1 files were kept where they are:\n")
                                     .arg(QLocale().toString(static_cast<qulonglong>(nKept)));
    for (std::size_t i = 0; i < std::min(nKept, kKeptShown); ++i)
        sText += QLatin1Char('\n') + KeptLine(oReport.kept[i]);
    if (nKept > kKeptShown)
        sText += QLatin1Char('\n') + tr("... and %1 more.")
                     .arg(QLocale().toString(static_cast<qulonglong>(nKept - kKeptShown)));

    QMessageBox box(QMessageBox::Warning, tr(kActionTitle), sText, QMessageBox::Ok, &frm_);
    box.setObjectName(QStringLiteral("msgFilesKept"));
    if (nKept > kKeptShown) {
        QStringList lines;
        for (std::size_t i = 0; i < std::min(nKept, kKeptDetailed); ++i)
            lines << KeptLine(oReport.kept[i]);
        if (nKept > kKeptDetailed)
            lines << tr("... and %1 more.")
                         .arg(QLocale().toString(static_cast<qulonglong>(nKept - kKeptDetailed)));
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box.exec();
}

void ActionCommand::ShowDone() {
    QMessageBox box(QMessageBox::Information, tr("File Compare Action Complete"),
                    tr("Done!"), QMessageBox::Ok, &frm_);
    box.setObjectName(QStringLiteral("msgDone"));
    box.exec();
}

}  // namespace pairsift
