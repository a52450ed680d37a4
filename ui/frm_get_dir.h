// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The directory chooser: the one dialog through which the user names a directory.
//
// There is one chooser for the whole program, Chooser(). Its public members belong to that object,
// not to its window: the window is made on the first Show() and again on the first Show() after
// each Unload(). Making it runs Form_Load, which starts at the place remembered for the chooser's
// purpose (SetPlace), or else at the current volume's current directory; a window that was only
// hidden (Cancel, or OK in directory-only mode) keeps the directory last chosen while it is shown
// for the same purpose.
//
// Listing mode (bDirOnly false): OK scans the open directory into a new set in oFiles, and the
// files the set left out for their names (see ScanDirectory) into oLeftOut. A long scan shows a
// progress dialog; its Cancel counts as the chooser's Cancel: oFiles is left absent and oLeftOut
// empty. Directory-only mode (bDirOnly true): OK reads nothing; the choice is Dir1Path(). Cancel,
// Esc and the close box turn bDirOnly false and leave oFiles alone.
//
// Show returns what was chosen (DirChoice); the public members are the view of that answer that
// the rest of the program has always read, and keep saying what they said.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "core/file_set.h"
#include "core/scan.h"
#include "core/scan_tree.h"
#include "ui/settings.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QPushButton;
class QWidget;

namespace pairsift {

class DirTree;

// What one Show of the chooser answered.
struct DirChoice {
    bool bChosen = false;  // OK, with a scan that ran to its end in listing mode
    std::string sDir;      // the directory chosen (Dir1Path); empty when not chosen
    // Listing mode: the chosen directory's scan and the files it left out for their names (see
    // ScanDirectory); null and empty in directory-only mode or when not chosen.
    FileSetPtr oFiles;
    std::vector<LeftOutFile> oLeftOut;
    bool bSubfolders = false;  // listing mode: the tree was read, not only the directory's files
    // With bSubfolders: the folders of the tree that were not read (see ScanTree), to be told.
    std::vector<tree::SkippedDirectory> oSkipped;
};

class frmGetDir : public QObject {
    Q_OBJECT

  public:
    FileSetPtr oFiles;  // listing-mode result: the set of the last scan; null until one ran
    // Listing-mode result: the files of that directory left out of oFiles because each one's name
    // equals a kept file's but for case, in listing order; empty when there were none.
    std::vector<LeftOutFile> oLeftOut;
    bool bDirOnly = false;  // ask for directory-only mode; afterwards false means cancelled
    // Listing mode reads the chosen directory's whole tree (the plain files of every subfolder,
    // each named by its path relative to the chosen directory) instead of its own files only.
    // Shown for Get Directory (ChooserPlace::Original) as the check box "Include subfolders",
    // which starts as last remembered; OK sets this from it and remembers it. For every other
    // purpose the box is hidden and the caller sets this.
    bool bSubfolders = false;
    // How long a scan or a listing runs before its progress dialog shows, so quick ones don't
    // flash one. Tests set 0 to see it at once.
    int nProgressDelayMs = 400;

    // The caption the next Show() displays.
    void SetCaption(const QString& sCaption);
    // What the next Show() is for. A window that is made, or one that was last shown for another
    // purpose, opens at the directory last accepted for this one (see settings.h), when that is
    // still a directory it can open; OK remembers the directory accepted. ChooserPlace::None, the
    // default, neither opens nor remembers a place.
    void SetPlace(ChooserPlace ePlace);

    // Shows the dialog modally, centred over owner, and returns what was chosen when it hides
    // itself. A chooser already showing answers nothing chosen at once.
    DirChoice Show(QWidget* owner);

    // What OK in listing mode does with sDir, without the dialog: reads its plain files (its tree
    // with bSubfolders) with the same progress dialog (over owner, titled sTitle) and Cancel. Not
    // chosen when cancelled. Leaves the members as they are.
    DirChoice Read(const std::string& sDir, QWidget* owner, const QString& sTitle) const;

    // Closes the window; the object and its members stay.
    void Unload();
    bool IsLoaded() const;

    // The open directory of Dir1 as a native path (no trailing separator but for a root).
    std::string Dir1Path() const;

    // The window while loaded, for tests and for placing message boxes; null otherwise.
    QDialog* Window() const;

  private:
    // Handlers, named after their controls and events.
    void Form_Load();
    void Drive1_Change();
    void cmdOK_Click();
    void cmdCancel_Click();

    void BuildWindow(QWidget* owner);
    // Opens the directory remembered for ePlace_; false (nothing changed) when there is none that
    // opens.
    bool OpenRememberedPlace();

    DirChoice answer_;  // what the Show that runs has been answered so far
    QString sCaption_ = tr("Choose Directory");
    ChooserPlace ePlace_ = ChooserPlace::None;
    ChooserPlace eShownPlace_ = ChooserPlace::None;  // what the window was last shown for
    QPointer<QDialog> window_;
    QComboBox* Drive1 = nullptr;
    DirTree* Dir1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QCheckBox* chkSubfolders = nullptr;
    QSize fullSize_, shortSize_;  // the window with the check box, and without it
};

// The program's one chooser.
frmGetDir& Chooser();

}  // namespace pairsift
