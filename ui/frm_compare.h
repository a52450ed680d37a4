// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: the three classes of the original directory's files in three lists, and the
// three numbered steps of the work as buttons.
//
// Every control's objectName is its name in the window's layout: "lstnew", "cmdGetDir", "fra1",
// "chkNew" and so on. Controls that belong together are numbered like an array, and their
// objectNames carry the index: "lbl(0)" to "lbl(2)" and "optAction(0)" (Delete) to
// "optAction(3)" (Save List).

#include <QWidget>
#include <exception>
#include <functional>
#include <stop_token>

#include "core/classify.h"
#include "core/comparison.h"
#include "core/file_set.h"
#include "core/scan.h"
#include "ui/class_rows.h"
#include "ui/file_list_model.h"
#include "ui/frm_get_dir.h"
#include "ui/work_progress.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListView;
class QPushButton;
class QRadioButton;

namespace pairsift {

class frmCompare : public QWidget {
    Q_OBJECT

  public:
    explicit frmCompare(QWidget* parent = nullptr);

    // What the window shows: the classes of the original directory's files and the evidence of
    // the comparisons, with their rules (see Comparison). Whoever changes it directly refreshes the
    // lists after (RefreshLists).
    Comparison oComparison;
    // The same, by the names the window's procedures use: views of oComparison, which is what
    // changes them. The classes are all null (absent) at start and after Reset, all present from a
    // Get Directory that found at least one file; oEvidence is where Delete looks for a Same
    // file's copy.
    const FileSetPtr& oNew = oComparison.New();
    const FileSetPtr& oSame = oComparison.Same();
    const FileSetPtr& oDiff = oComparison.Diff();
    const Evidence& oEvidence = oComparison.evidence();

    // Button 1: the chooser reads the original directory; a directory with files starts over with
    // every file New. Cancel, or a directory without files, changes nothing. Once the New list is
    // filled, a message names the files the scan left out because their names equal a listed
    // file's but for case (none: no message). A compared directory's own such files are not
    // reported: the first of them stands for the name, as the comparison is by name.
    void cmdGetDir_Click();
    // Button 2: the chooser reads another directory and the classes are refined against it.
    // For both buttons, a failure once the chooser has answered ends the command with a message
    // (running out of memory as such, any other error as it was thrown), the chooser still loaded.
    void cmdCompare_Click();
    // Get Directory and Compare Against for directories given on the command line, in order, with
    // the same progress and Cancel as the buttons: the first is read as the original, each other
    // one compared against. A directory that cannot be read is named, with the reason, in a
    // message, and nothing is read (the window starts empty). False when something was not done
    // (that, a Cancel, or an original without files). With bSubfolders each directory's whole
    // tree is read, as "Include subfolders" reads it.
    bool StartWith(const std::vector<std::string>& sDirs, bool bSubfolders = false);

    // Button 3: the action command (see ActionCommand), with its dialogs.
    void cmdAction_Click();

    // The Delete confirmation's choices, remembered while the program runs: the trash box starts
    // checked where the original directory's volume has a trash, unless the user unchecked it
    // there; the content box starts checked.
    bool bTrashChosen = true;
    bool bContentCheckChosen = true;

    // How long a file operation, a comparison or the sorting of the lists runs before its progress
    // dialog shows, so quick ones don't flash one. Tests set 0 to see it at once. A Cancel in a
    // comparison, in the sorting of the lists after it, or in the sorting of a Get Directory ends
    // that command with nothing changed.
    int nProgressDelayMs = 400;

    // Refills the three lists from the three sets (a Cancel while they sort leaves them as they
    // were).
    void RefreshLists();
    // Clears lst and fills it with the bare names of oFiles (none when oFiles is null), sorted.
    void FileList(QListView* lst, const FileSetPtr& oFiles);
    // Clears the lists, disables buttons 2 and 3 and releases the sets. Options and check boxes
    // keep their state.
    void Reset();

    QLabel* lbl[3] = {};
    QListView* lstnew = nullptr;
    QListView* lstSame = nullptr;
    QListView* lstDiff = nullptr;
    QPushButton* cmdGetDir = nullptr;
    QPushButton* cmdCompare = nullptr;
    QPushButton* cmdAction = nullptr;
    // The selected option and the checked classes start as chosen last, in an earlier run too
    // (see settings.h); Save List and New Files the first time.
    QGroupBox* fra1 = nullptr;
    QRadioButton* optAction[4] = {};  // Delete, Move, Copy, Save List
    QGroupBox* fra2 = nullptr;
    QCheckBox* chkNew = nullptr;
    QCheckBox* chkDiff = nullptr;
    QCheckBox* chkSame = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether the loaded original was read with its subfolders; every compared directory is read
    // the same way, until the next Get Directory.
    bool bSubfolders_ = false;
    // The sorted rows of the three lists, made before they are shown.
    using ListRows = ClassRows;
    static ListRows SortLists(const FileSet& oNewSet, const FileSet& oSameSet,
                              const FileSet& oDiffSet, std::stop_token stop);
    // The rows of the three lists after the refinement just made: the lists' rows followed to
    // where their records went, or, where that cannot be, sorted from the sets. Off the window's
    // thread: it only reads the rows shown.
    ListRows RowsAfterRefinement(std::stop_token stop) const;
    void ShowLists(ListRows rows);
    // One long step of a command, with the progress dialog after nProgressDelayMs.
    WorkEnd RunStep(const std::function<QString()>& describe,
                    const std::function<void(std::stop_token)>& step);

    QListView* MakeList(const char* sName, FileListModel* model);
    void TabToSelectedOption();
    // Buddies, the accessible order, Enter on a focused button and Ctrl+Q.
    void SetUpKeysAndAccessibility();

    // The two commands once the chooser has answered.
    void GetDirectory(const DirChoice& oChoice);
    void CompareAgainst(const DirChoice& oChoice);
    // Get Directory's or Compare Against's word on a failure that ended it: out of memory, or the
    // error as it was thrown.
    void ShowCommandStopped(const QString& sCommand, const std::exception& e);
    // Get Directory's word on the original files its scan left out for their names.
    void ShowLeftOutFiles(const std::vector<LeftOutFile>& oLeftOut);
    // The word, after a step that read a tree, on the folders of it that were not read.
    void ShowSkippedFolders(const DirChoice& oChoice);
};

}  // namespace pairsift
