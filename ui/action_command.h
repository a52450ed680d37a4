// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The action command of the main window (button 3) and the dialogs that belong to it. The file
// work itself is Qt-free, in actions/, and runs on a worker thread (RunAction); what is here asks,
// shows and reports, on the window's thread. The chooser for a Move or Copy target and the list
// file box open between the classes.
//
// One ActionCommand serves one click: it reads the window's options, check boxes and classes, and
// keeps its remembered choices (bTrashChosen, bContentCheckChosen) there, so they last from one
// action to the next.

#include <QCoreApplication>
#include <QString>
#include <optional>

#include "actions/delete_files.h"
#include "core/classify.h"
#include "core/file_set.h"

namespace pairsift {

struct ActionReport;
class FileActionError;
class frmCompare;

class ActionCommand {
    Q_DECLARE_TR_FUNCTIONS(pairsift::ActionCommand)

  public:
    explicit ActionCommand(frmCompare& frm) : frm_(frm) {}

    // The first selected option (Delete, Move, Copy, Save List) is applied to each checked class
    // in the order New, Different, Same. A failed or cancelled file operation ends the whole
    // action with a message that names the file and the reason; files the safety rules kept are
    // listed before "Done!". Delete (confirmed) and Move end with the window's Reset.
    void Run();

    // How the action command hands one class to the chooser's target.
    enum class Transfer { Copy, Move };

    // Deletes the files of oFiles (null: none) from the original directory, adding to oReport.
    // Pass the evidence for the Same class. Throws FileActionError / ActionCancelled.
    void DeleteFiles(const FileSetPtr& oFiles, ActionReport& oReport,
                     const Evidence* pEvidence = nullptr, DeleteMode oMode = {});
    // Asks for a target directory with sCaption; false when the user cancelled (nothing done).
    // Otherwise copies, or moves, every file of oFiles there. Throws as DeleteFiles.
    bool CopyFiles(const FileSetPtr& oFiles, const QString& sCaption, ActionReport& oReport,
                   Transfer eTransfer = Transfer::Copy);
    // Asks for a list file name, proposing sCaption beside the program (or, where the program's
    // directory cannot be written, in the user's documents; see ListFileDirectory), and writes
    // the full paths of oFiles to it. An empty answer writes nothing; a file that cannot be
    // written is reported.
    void SaveList(const FileSetPtr& oFiles, const QString& sCaption);

  private:
    // Asks whether to delete, to the trash or not, and how sure of a Same file's copy to be; the
    // answer when it was Yes.
    std::optional<DeleteMode> ConfirmDelete();
    void ShowActionStopped(const FileActionError& e, bool bCancelled);
    void ShowKeptFiles(const ActionReport& oReport);
    void ShowDone();

    frmCompare& frm_;
};

}  // namespace pairsift
