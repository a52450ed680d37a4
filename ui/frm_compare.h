#pragma once

// The main window: the three classes of the original directory's files in three lists, and the
// three numbered steps of the work as buttons.
//
// Every control's objectName is its name in the window's layout: "lstnew", "cmdGetDir", "fra1",
// "chkNew" and so on. Controls that belong together are numbered like an array, and their
// objectNames carry the index: "lbl(0)" to "lbl(2)" and "optAction(0)" (Delete) to
// "optAction(3)" (Save List).

#include <QWidget>

#include "core/classify.h"
#include "core/file_set.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListView;
class QPushButton;
class QRadioButton;

namespace pairsift {

class FileListModel;

class frmCompare : public QWidget {
    Q_OBJECT

  public:
    explicit frmCompare(QWidget* parent = nullptr);

    // The classes of the original directory's files: all null (absent) at start and after Reset,
    // all present from a Get Directory that found at least one file. Every record of the original
    // scan is in exactly one of them.
    FileSetPtr oNew;
    FileSetPtr oSame;
    FileSetPtr oDiff;
    // Records of oSame that matched a file other than themselves (see Classify); emptied whenever
    // the sets are replaced or released, since it refers to their records.
    OtherCopies oOtherCopies;

    // Button 1: the chooser reads the original directory; a directory with files starts over with
    // every file New. Cancel, or a directory without files, changes nothing.
    void cmdGetDir_Click();
    // Button 2: the chooser reads another directory and the classes are refined against it.
    void cmdCompare_Click();
    // Button 3: the action command.
    void cmdAction_Click();

    // Refills the three lists from the three sets.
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
    QGroupBox* fra1 = nullptr;
    QRadioButton* optAction[4] = {};  // Delete, Move, Copy, Save List
    QGroupBox* fra2 = nullptr;
    QCheckBox* chkNew = nullptr;
    QCheckBox* chkDiff = nullptr;
    QCheckBox* chkSame = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QListView* MakeList(const char* sName, FileListModel* model);
    void TabToSelectedOption();
};

}  // namespace pairsift
