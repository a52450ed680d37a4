// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frm_compare.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "core/fix_path.h"
#include "core/parallel.h"
#include "ui/accessibility.h"
#include "ui/action_command.h"
#include "ui/command_line.h"
#include "ui/entry_details.h"
#include "ui/file_list_model.h"
#include "ui/focus_return.h"
#include "ui/frm_get_dir.h"
#include "ui/geometry.h"
#include "ui/native_text.h"
#include "ui/settings.h"
#include "ui/skipped_folders.h"

namespace pairsift {

namespace {

// Places in twips: left, top, width, height. Inside a frame they are relative to the frame.
struct Place {
    int left, top, width, height;
};

// About 5 ms of a list's layout on a desktop machine.
constexpr int kRowsPerLayoutBatch = 50000;

constexpr int kClientWidth = 7800;
constexpr int kClientHeight = 4755;

constexpr Place kLabelPlace[3] = {{60, 0, 2205, 195}, {5220, 0, 945, 195}, {2640, 0, 750, 195}};
// How far each self-sizing label may grow: up to the next label, or the window's edge, less the
// gap the lists keep between them, so that two captions never read as one.
constexpr int kGap = 45;
constexpr int kLabelLimit[3] = {2640 - kGap, kClientWidth - kGap, 5220 - kGap};
const char* const kLabelText[3] = {
    QT_TRANSLATE_NOOP("pairsift::frmCompare", "New (Non-existant in other dirs)"),
    QT_TRANSLATE_NOOP("pairsift::frmCompare", "Different Size"),
    QT_TRANSLATE_NOOP("pairsift::frmCompare", "Same Size")};

constexpr Place kNewPlace{60, 210, 2535, 2985};
constexpr Place kSamePlace{2640, 210, 2535, 2985};
constexpr Place kDiffPlace{5220, 210, 2535, 2985};

constexpr Place kGetDirPlace{60, 3240, 2535, 375};
constexpr Place kComparePlace{2640, 3240, 2535, 375};
constexpr Place kActionPlace{5220, 3240, 2535, 375};

constexpr Place kFra1Place{60, 3720, 3735, 975};
constexpr Place kOptPlace[4] = {
    {120, 300, 1095, 255}, {120, 600, 975, 255}, {2160, 300, 1155, 255}, {2160, 600, 1095, 255}};
const char* const kOptText[4] = {QT_TRANSLATE_NOOP("pairsift::frmCompare", "&Delete"),
                                 QT_TRANSLATE_NOOP("pairsift::frmCompare", "&Move"),
                                 QT_TRANSLATE_NOOP("pairsift::frmCompare", "&Copy"),
                                 QT_TRANSLATE_NOOP("pairsift::frmCompare", "&Save List")};

constexpr Place kFra2Place{3840, 3720, 3915, 975};
constexpr Place kChkNewPlace{120, 300, 1155, 255};
constexpr Place kChkDiffPlace{120, 600, 1455, 255};
constexpr Place kChkSamePlace{2220, 300, 1395, 255};

// The action and the classes, as remembered from one run to the next.
ActionChoices ChoicesShown(const frmCompare& frm) {
    ActionChoices oChoices;
    for (int i = 0; i < 4; ++i)
        if (frm.optAction[i]->isChecked()) oChoices.nAction = i;
    oChoices.bNew = frm.chkNew->isChecked();
    oChoices.bDiff = frm.chkDiff->isChecked();
    oChoices.bSame = frm.chkSame->isChecked();
    return oChoices;
}

void ShowChoices(frmCompare& frm, const ActionChoices& oChoices) {
    frm.optAction[oChoices.nAction]->setChecked(true);
    frm.chkNew->setChecked(oChoices.bNew);
    frm.chkDiff->setChecked(oChoices.bDiff);
    frm.chkSame->setChecked(oChoices.bSame);
}

}  // namespace

frmCompare::frmCompare(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmCompare"));
    setWindowTitle(tr("Pairsift"));
    new FocusReturn(this);  // after each dialog over it

    for (int i = 0; i < 3; ++i) {
        lbl[i] = new QLabel(tr(kLabelText[i]), this);
        lbl[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
    }
    lstnew = MakeList("lstnew", new FileListModel(this));
    lstSame = MakeList("lstSame", new FileListModel(this));
    lstDiff = MakeList("lstDiff", new FileListModel(this));
    // Hovering an entry, or Shift+F1 on the current one, tells where it and its matches are.
    new EntryDetailsTip(lstnew, &oNew, &oEvidence);
    new EntryDetailsTip(lstSame, &oSame, &oEvidence);
    new EntryDetailsTip(lstDiff, &oDiff, &oEvidence);

    cmdGetDir = new QPushButton(tr("&1. Get Directory (Original Files)"), this);
    cmdGetDir->setObjectName(QStringLiteral("cmdGetDir"));
    cmdCompare = new QPushButton(tr("&2. Compare Against"), this);
    cmdCompare->setObjectName(QStringLiteral("cmdCompare"));
    cmdCompare->setEnabled(false);
    cmdAction = new QPushButton(tr("&3. Perform Action (See Below)"), this);
    cmdAction->setObjectName(QStringLiteral("cmdAction"));
    cmdAction->setEnabled(false);

    fra1 = new QGroupBox(tr("Actions"), this);
    fra1->setObjectName(QStringLiteral("fra1"));
    for (int i = 0; i < 4; ++i) {
        optAction[i] = new QRadioButton(tr(kOptText[i]), fra1);
        optAction[i]->setObjectName(QStringLiteral("optAction(%1)").arg(i));
    }
    optAction[3]->setChecked(true);

    fra2 = new QGroupBox(tr("Include in Actions"), this);
    fra2->setObjectName(QStringLiteral("fra2"));
    chkNew = new QCheckBox(tr("New Files"), fra2);
    chkNew->setObjectName(QStringLiteral("chkNew"));
    chkNew->setChecked(true);
    chkDiff = new QCheckBox(tr("Different Files"), fra2);
    chkDiff->setObjectName(QStringLiteral("chkDiff"));
    chkSame = new QCheckBox(tr("Same Files"), fra2);
    chkSame->setObjectName(QStringLiteral("chkSame"));
    ShowChoices(*this, RememberedChoices());  // as the user left them, in this run or the last

    // One factor for the whole window, large enough for every caption in the font in use.
    TwipsLayout layout(this);
    std::vector<TwipsLayout::Fit> fits;
    for (int i = 0; i < 3; ++i) {
        const Place& p = kLabelPlace[i];
        fits.push_back({lbl[i]->text(), kLabelLimit[i] - p.left, p.height, 0});
    }
    for (const auto& [w, p] :
         {std::pair{cmdGetDir, kGetDirPlace}, std::pair{cmdCompare, kComparePlace},
          std::pair{cmdAction, kActionPlace}}) {
        fits.push_back({w->text(), p.width, p.height, ButtonChrome(w)});
    }
    for (const auto& [w, p] : {std::pair{fra1, kFra1Place}, std::pair{fra2, kFra2Place}}) {
        fits.push_back({w->title(), p.width, p.height, FrameChrome(w)});
    }
    for (int i = 0; i < 4; ++i) {
        const Place& p = kOptPlace[i];
        fits.push_back({optAction[i]->text(), p.width, p.height,
                        IndicatorChrome(optAction[i], QStyle::CT_RadioButton)});
    }
    for (const auto& [w, p] : {std::pair{chkNew, kChkNewPlace}, std::pair{chkDiff, kChkDiffPlace},
                               std::pair{chkSame, kChkSamePlace}}) {
        fits.push_back({w->text(), p.width, p.height, IndicatorChrome(w, QStyle::CT_CheckBox)});
    }
    layout.FitCaptions(fits);

    const auto place = [&layout](QWidget* w, const Place& p) {
        w->setGeometry(layout.Rect(p.left, p.top, p.width, p.height));
    };
    for (int i = 0; i < 3; ++i) {
        // Labels size themselves to their text.
        lbl[i]->move(layout.Px(kLabelPlace[i].left), layout.Px(kLabelPlace[i].top));
        lbl[i]->resize(lbl[i]->sizeHint());
    }
    place(lstnew, kNewPlace);
    place(lstSame, kSamePlace);
    place(lstDiff, kDiffPlace);
    place(cmdGetDir, kGetDirPlace);
    place(cmdCompare, kComparePlace);
    place(cmdAction, kActionPlace);
    place(fra1, kFra1Place);
    for (int i = 0; i < 4; ++i) place(optAction[i], kOptPlace[i]);
    place(fra2, kFra2Place);
    place(chkNew, kChkNewPlace);
    place(chkDiff, kChkDiffPlace);
    place(chkSame, kChkSamePlace);
    setFixedSize(layout.Size(kClientWidth, kClientHeight));

    if (const QScreen* oScreen = screen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(oScreen->availableGeometry().center());
        move(frame.topLeft());
    }

    QWidget* const focusOrder[] = {
        lstnew,       lstSame,      lstDiff,      cmdGetDir, cmdCompare, cmdAction, optAction[0],
        optAction[1], optAction[2], optAction[3], chkNew,    chkDiff,    chkSame};
    for (std::size_t i = 1; i < std::size(focusOrder); ++i) {
        setTabOrder(focusOrder[i - 1], focusOrder[i]);
    }
    SetUpKeysAndAccessibility();
    lstnew->setFocus();
    TabToSelectedOption();
    for (QRadioButton* opt : optAction) opt->installEventFilter(this);

    connect(cmdGetDir, &QPushButton::clicked, this, &frmCompare::cmdGetDir_Click);
    connect(cmdCompare, &QPushButton::clicked, this, &frmCompare::cmdCompare_Click);
    connect(cmdAction, &QPushButton::clicked, this, &frmCompare::cmdAction_Click);
    for (QRadioButton* opt : optAction)
        connect(opt, &QRadioButton::toggled, this, &frmCompare::TabToSelectedOption);
    // Remembered as they change, so that any way out of the program keeps them.
    // (Not written costs only the next start; the settings say so themselves.)
    const auto remember = [this] { (void)RememberChoices(ChoicesShown(*this)); };
    for (QRadioButton* opt : optAction) {
        connect(opt, &QRadioButton::toggled, this, [remember](bool bChecked) {
            if (bChecked) remember();  // the one unchecked on the way says nothing new
        });
    }
    for (QCheckBox* chk : {chkNew, chkDiff, chkSame})
        connect(chk, &QCheckBox::toggled, this, remember);
}

QListView* frmCompare::MakeList(const char* sName, FileListModel* model) {
    auto* lst = new QListView(this);
    lst->setObjectName(QString::fromLatin1(sName));
    lst->setModel(model);
    model->setParent(lst);
    // Every row is one line of text: the view need not measure a million of them.
    lst->setUniformItemSizes(true);
    // Laid out a batch of rows at a time between other events, so that a million rows being
    // placed do not keep the window from painting and answering; the first rows show at once.
    lst->setLayoutMode(QListView::Batched);
    lst->setBatchSize(kRowsPerLayoutBatch);
    lst->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst->setSelectionMode(QAbstractItemView::SingleSelection);
    return lst;
}

void frmCompare::SetUpKeysAndAccessibility() {
    InstallAccessibility();
    // Each list is named by the caption above it, and labelled by it.
    lbl[0]->setBuddy(lstnew);
    lbl[1]->setBuddy(lstDiff);
    lbl[2]->setBuddy(lstSame);
    // A screen reader walks the controls in the order they were made; make that the order they
    // are seen in: row by row, each row from left to right.
    QList<QWidget*> shown = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair{a->y(), a->x()} < std::pair{b->y(), b->x()};
    });
    for (QWidget* w : shown) w->raise();  // raise() moves it last among its siblings
    // Enter presses the focused button, as in a dialog of the platform (Space already does).
    for (QPushButton* cmd : {cmdGetDir, cmdCompare, cmdAction}) cmd->setAutoDefault(true);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("shortcutQuit"));
    connect(quit, &QShortcut::activated, this, &QWidget::close);
}

void frmCompare::TabToSelectedOption() {
    // Tab enters the option group at the selected option, as in any dialog of the platform; the
    // arrow keys move within the group. A click still focuses any option.
    for (QRadioButton* opt : optAction)
        opt->setFocusPolicy(opt->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool frmCompare::eventFilter(QObject* watched, QEvent* event) {
    // Only the selected option takes Tab, so the arrows that move through the group are ours:
    // Down and Right select the next option, Up and Left the previous, round the group.
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int step = (key == Qt::Key_Down || key == Qt::Key_Right) ? 1
                     : (key == Qt::Key_Up || key == Qt::Key_Left)  ? -1
                                                                   : 0;
    const auto* it = std::find(std::begin(optAction), std::end(optAction), watched);
    if (step == 0 || it == std::end(optAction)) return QWidget::eventFilter(watched, event);
    const int n = static_cast<int>(std::size(optAction));
    QRadioButton* next = optAction[(static_cast<int>(it - std::begin(optAction)) + step + n) % n];
    next->setChecked(true);
    next->setFocus(Qt::TabFocusReason);
    return true;
}

WorkEnd frmCompare::RunStep(const std::function<QString()>& describe,
                            const std::function<void(std::stop_token)>& step) {
    return RunWithProgress(this, windowTitle(), nProgressDelayMs, describe, step);
}

void frmCompare::cmdGetDir_Click() {
    if (WorkProgress::StepRunning()) return;  // pressed by other means than input, in a step
    frmGetDir& oChooser = Chooser();
    oChooser.bDirOnly = false;
    // Its members then show this command's answer only, as the answer itself does.
    oChooser.oFiles = nullptr;
    oChooser.oLeftOut.clear();
    oChooser.SetCaption(tr("Choose Directory"));
    oChooser.SetPlace(ChooserPlace::Original);
    GetDirectory(oChooser.Show(this));
}

void frmCompare::GetDirectory(const DirChoice& oChoice) {
    frmGetDir& oChooser = Chooser();
    // A failure from here on ends the command with a word, leaving the chooser loaded; no file has
    // been touched.
    try {
        if (!oChoice.bChosen || !oChoice.oFiles) return;
        if (oChoice.oFiles->count() == 0) {
            // Nothing changes, so the lists already show the sets: no need to sort them again.
            oChooser.Unload();
            return;
        }
        // Sorted before anything changes: a Cancel here is a Cancel of the whole command.
        const FileSetPtr& oFiles = oChoice.oFiles;
        ListRows rows;
        const WorkEnd end = RunStep([] { return tr("Sorting the list of files..."); },
                                    [&](std::stop_token stop) {
                                        rows.rowsNew = FileListModel::SortRows(oFiles.get(), stop);
                                    });
        if (end == WorkEnd::Cancelled) return;
        if (!oComparison.Start(oFiles)) return;
        bSubfolders_ = oChoice.bSubfolders;
        cmdCompare->setEnabled(true);
        cmdAction->setEnabled(true);
        oChooser.Unload();
        ShowLists(std::move(rows));
        // Told once the lists show what is there, so the user can look for what is not.
        if (!oChoice.oLeftOut.empty()) ShowLeftOutFiles(oChoice.oLeftOut);
        ShowSkippedFolders(oChoice);
    } catch (const std::exception& e) {
        ShowCommandStopped(tr("Get Directory"), e);
    }
}

void frmCompare::cmdAction_Click() {
    if (WorkProgress::StepRunning()) return;  // pressed by other means than input, in a step
    ActionCommand(*this).Run();
}

void frmCompare::ShowLeftOutFiles(const std::vector<LeftOutFile>& oLeftOut) {
    // The box shows the first few, few enough for it to fit a screen with long paths wrapped; its
    // details, a text that scrolls and copies, hold the rest up to a bound.
    constexpr std::size_t kShown = 15;
    constexpr std::size_t kDetailed = 10000;
    const QLocale locale;
    const std::size_t n = oLeftOut.size();
    // One bullet per file, so that a long path wrapped over two lines still reads as one entry.
    const auto line = [](const LeftOutFile& oFile) {
        return tr("\u2022 %1 (the lists show %2)")
            .arg(ShownText(FullPath(oFile.File)), ShownText(oFile.KeptName));
    };
    const auto more = [&locale](std::size_t nMore) {
        return tr("... and %1 more.").arg(locale.toString(static_cast<qulonglong>(nMore)));
    };
    QString sText =
        n == 1 ? tr("This file of the original directory was left out of the lists, and no action "
                    "includes it. Its name differs only in case from another file's, which the "
                    "lists show instead: names are compared with case ignored.")
               : tr("These %1 files of the original directory were left out of the lists, and no "
                    "action includes them. Each one's name differs only in case from another "
                    "file's, which the lists show instead: names are compared with case ignored.")
                     .arg(locale.toString(static_cast<qulonglong>(n)));
    sText += QLatin1Char('\n');
    for (std::size_t i = 0; i < std::min(n, kShown); ++i)
        sText += QLatin1Char('\n') + line(oLeftOut[i]);
    if (n > kShown) sText += QLatin1Char('\n') + more(n - kShown);

    QMessageBox box(QMessageBox::Information, tr("Files Left Out"), sText, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msgLeftOutFiles"));
    box.setDefaultButton(QMessageBox::Ok);
    // Names are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (n > kShown) {
        QStringList lines;
        for (std::size_t i = 0; i < std::min(n, kDetailed); ++i) lines << line(oLeftOut[i]);
        if (n > kDetailed) lines << more(n - kDetailed);
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box.exec();
}

void frmCompare::ShowSkippedFolders(const DirChoice& oChoice) {
    const std::vector<tree::SkippedDirectory>& oSkipped = oChoice.oSkipped;
    if (oSkipped.empty()) return;
    constexpr std::size_t kShown = 15;
    constexpr std::size_t kDetailed = 10000;
    const QLocale locale;
    const std::size_t n = oSkipped.size();
    const std::string sRoot = FixPath(oChoice.sDir);
    const auto line = [&sRoot](const tree::SkippedDirectory& oDir) {
        return tr("\u2022 %1: %2").arg(ShownText(sRoot + oDir.path), SkipReasonText(oDir));
    };
    const auto more = [&locale](std::size_t nMore) {
        return tr("... and %1 more.").arg(locale.toString(static_cast<qulonglong>(nMore)));
    };
    QString sText =
        n == 1 ? tr("This folder of \"%1\" was not read, and no file in it is in the lists:")
                     .arg(ShownText(oChoice.sDir))
               : tr("These %1 folders of \"%2\" were not read, and no file in them is in the "
                    "lists:")
                     .arg(locale.toString(static_cast<qulonglong>(n)), ShownText(oChoice.sDir));
    sText += QLatin1Char('\n');
    for (std::size_t i = 0; i < std::min(n, kShown); ++i)
        sText += QLatin1Char('\n') + line(oSkipped[i]);
    if (n > kShown) sText += QLatin1Char('\n') + more(n - kShown);

    QMessageBox box(QMessageBox::Information, tr("Folders Not Read"), sText, QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("msgSkippedFolders"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    if (n > kShown) {
        QStringList lines;
        for (std::size_t i = 0; i < std::min(n, kDetailed); ++i) lines << line(oSkipped[i]);
        if (n > kDetailed) lines << more(n - kDetailed);
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box.exec();
}

void frmCompare::cmdCompare_Click() {
    if (WorkProgress::StepRunning()) return;  // pressed by other means than input, in a step
    frmGetDir& oChooser = Chooser();
    oChooser.bDirOnly = false;
    oChooser.oFiles = nullptr;
    oChooser.oLeftOut.clear();
    oChooser.SetCaption(tr("Compare Against Directory"));
    oChooser.SetPlace(ChooserPlace::Compared);
    // Read as the original was, whatever Get Directory's box says now.
    oChooser.bSubfolders = bSubfolders_;
    CompareAgainst(oChooser.Show(this));
}

void frmCompare::CompareAgainst(const DirChoice& oChoice) {
    frmGetDir& oChooser = Chooser();
    // As in GetDirectory: a failure ends the command here, with a word.
    try {
        if (!oChoice.bChosen || !oChoice.oFiles) return;
        // The button is enabled only while the sets exist; a direct call without them changes
        // nothing.
        if (!oComparison.IsLoaded()) {
            oChooser.Unload();
            RefreshLists();
            return;
        }
        const FileSetPtr& oOther = oChoice.oFiles;
        bool bRefined = false;
        ListRows rows;
        std::atomic<bool> bSorting = false;
        const QString sCount = QLocale().toString(static_cast<qulonglong>(oOther->count()));
        // Refined, and the lists sorted from that, before the window shows anything of it; a
        // Cancel at any point, or a failure, puts the classes and their evidence back as they
        // were, and the lists still show them.
        WorkEnd end = WorkEnd::Cancelled;
        try {
            end = RunStep(
                [&] {
                    return bSorting ? tr("Sorting the lists of files...")
                                    : tr("Comparing with %1 files...").arg(sCount);
                },
                [&](std::stop_token stop) {
                    bRefined = oComparison.RefineUndoably(*oOther, stop);
                    if (!bRefined) return;
                    bSorting = true;
                    rows = RowsAfterRefinement(stop);
                });
        } catch (...) {
            if (bRefined) oComparison.UndoRefinement();
            throw;
        }
        if (end == WorkEnd::Cancelled || !bRefined) {
            if (bRefined) oComparison.UndoRefinement();
            return;
        }
        // Kept, and shown, as one step.
        oComparison.KeepRefinement();
        oChooser.Unload();
        ShowLists(std::move(rows));
        ShowSkippedFolders(oChoice);
    } catch (const std::exception& e) {
        ShowCommandStopped(tr("Compare Against"), e);
    }
}

bool frmCompare::StartWith(const std::vector<std::string>& sDirs, bool bSubfolders) {
    if (sDirs.empty()) return true;
    // All of them readable first: a start that stopped half-way would show a comparison the user
    // did not ask for.
    for (const std::string& sDir : sDirs) {
        std::string sReason;
        if (!CanReadDirectory(sDir, sReason)) {
            QMessageBox box(QMessageBox::Warning, tr("Cannot Read Directory"),
                            tr("The directory \"%1\" cannot be read: %2.\n\nThe program starts "
                               "with no directory.")
                                .arg(ShownText(sDir), QString::fromLocal8Bit(sReason.c_str())),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("msgCannotRead"));
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return false;
        }
    }
    frmGetDir& oChooser = Chooser();
    oChooser.bSubfolders = bSubfolders;
    const DirChoice oOriginal = oChooser.Read(sDirs.front(), this, tr("Choose Directory"));
    if (!oOriginal.bChosen) return false;
    GetDirectory(oOriginal);
    if (!oComparison.IsLoaded()) return false;
    for (std::size_t i = 1; i < sDirs.size(); ++i) {
        const DirChoice oOther = oChooser.Read(sDirs[i], this, tr("Compare Against Directory"));
        if (!oOther.bChosen) return false;  // cancelled: what was compared so far stays
        CompareAgainst(oOther);
    }
    return true;
}

void frmCompare::ShowCommandStopped(const QString& sCommand, const std::exception& e) {
    // Running out of memory is the one failure a user can mend (a smaller directory, fewer
    // programs open); anything else is a fault of the program, told as it is.
    const bool bMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    const QString sText =
        bMemory ? tr("%1 was stopped: there was not enough memory. Close other programs, or choose "
                     "a directory with fewer files, and try again.")
                      .arg(sCommand)
                : tr("%1 was stopped: %2.").arg(sCommand, ShownText(e.what()));
    QMessageBox box(bMemory ? QMessageBox::Warning : QMessageBox::Critical,
                    tr("%1 Failed").arg(sCommand), sText, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msgCommandStopped"));
    box.exec();
}

frmCompare::ListRows frmCompare::SortLists(const FileSet& oNewSet, const FileSet& oSameSet,
                                           const FileSet& oDiffSet, std::stop_token stop) {
    ListRows rows;
    // The three at once: each sorts on several threads, but a small one leaves most of them idle.
    const std::pair<const FileSet*, FileListModel::Rows*> lists[] = {
        {&oNewSet, &rows.rowsNew}, {&oSameSet, &rows.rowsSame}, {&oDiffSet, &rows.rowsDiff}};
    RunShares(3, stop, [&](unsigned s, const std::stop_token& token) {
        *lists[s].second = FileListModel::SortRows(lists[s].first, token);
    });
    return rows;
}

frmCompare::ListRows frmCompare::RowsAfterRefinement(std::stop_token stop) const {
    const auto rowsOf = [](QListView* lst) -> const FileListModel::Rows* {
        const auto* model = qobject_cast<const FileListModel*>(lst->model());
        return model ? &model->rows() : nullptr;
    };
    const FileListModel::Rows* pNew = rowsOf(lstnew);
    const FileListModel::Rows* pSame = rowsOf(lstSame);
    const FileListModel::Rows* pDiff = rowsOf(lstDiff);
    if (const ClassifyMoves* pMoves = oComparison.LastMoves(); pMoves && pNew && pSame && pDiff) {
        std::optional<ListRows> rows =
            RowsAfterComparison(*pNew, *pSame, *pDiff, *pMoves, *oComparison.New(),
                                *oComparison.Same(), *oComparison.Diff(), stop);
        if (rows) return std::move(*rows);
    }
    return SortLists(*oComparison.New(), *oComparison.Same(), *oComparison.Diff(), stop);
}

void frmCompare::ShowLists(ListRows rows) {
    for (const auto& [lst, oRows] :
         {std::pair{lstnew, &rows.rowsNew}, std::pair{lstDiff, &rows.rowsDiff},
          std::pair{lstSame, &rows.rowsSame}}) {
        if (auto* model = qobject_cast<FileListModel*>(lst->model()))
            model->SetRows(std::move(*oRows));
    }
}

void frmCompare::RefreshLists() {
    // Sorted off the window's thread; a Cancel leaves the lists showing what they showed.
    ListRows rows;
    const FileSet kNone;
    const WorkEnd end = RunStep([] { return tr("Sorting the lists of files..."); },
                                [&](std::stop_token stop) {
                                    rows = SortLists(oNew ? *oNew : kNone, oSame ? *oSame : kNone,
                                                     oDiff ? *oDiff : kNone, stop);
                                });
    if (end == WorkEnd::Done) ShowLists(std::move(rows));
}

void frmCompare::FileList(QListView* lst, const FileSetPtr& oFiles) {
    auto* model = qobject_cast<FileListModel*>(lst->model());
    if (model) model->SetFiles(oFiles.get());
}

void frmCompare::Reset() {
    FileList(lstnew, nullptr);
    FileList(lstSame, nullptr);
    FileList(lstDiff, nullptr);
    cmdCompare->setEnabled(false);
    cmdAction->setEnabled(false);
    oComparison.Reset();
}

}  // namespace pairsift
