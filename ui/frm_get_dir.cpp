// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frm_get_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "core/scan.h"
#include "ui/accessibility.h"
#include "ui/dir_tree.h"
#include "ui/focus_return.h"
#include "ui/geometry.h"
#include "ui/native_text.h"
#include "ui/work_progress.h"

namespace pairsift {
namespace {

// Esc and the close box both end in reject(): route it to the chooser's Cancel handler.
class GetDirDialog : public QDialog {
  public:
    using QDialog::QDialog;
    std::function<void()> onReject;
    void reject() override {
        if (onReject)
            onReject();
        else
            QDialog::reject();
    }
};

// Kernel and virtual file systems hold no user files; offering them would only confuse.
bool IsPseudoFileSystem(const QByteArray& type) {
    static const std::set<QByteArray> pseudo{
        "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
        "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
        "mqueue",     "nsfs",        "proc",     "pstore",   "rootfs",  "rpc_pipefs",
        "securityfs", "selinuxfs",   "sysfs",    "tracefs",
    };
    return pseudo.contains(type);
}

std::string Native(const QString& sPath) {
    return NativeText(sPath);
}

std::string WorkingDirectory() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : NativeOf(cwd);
}

// The mount point of the volume that holds sPath; the file system's root when that is unknown (the
// working directory may have been removed).
std::string VolumeOf(const std::string& sPath) {
    const QStorageInfo volume(ShownText(sPath));
    const std::string root = sPath.empty() ? std::string() : Native(volume.rootPath());
    return root.empty() ? Native(QDir::rootPath()) : root;
}

// What stands in for a drive's current directory: the working directory on the volume that holds
// it, the root on every other volume.
std::string CurrentDirectoryOf(const std::string& sRoot) {
    const std::string cwd = WorkingDirectory();
    return !cwd.empty() && VolumeOf(cwd) == sRoot ? cwd : sRoot;
}

// The real file systems, by mount point, in byte order; the working directory's is always there.
std::vector<std::string> Volumes() {
    std::set<std::string> roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || IsPseudoFileSystem(volume.fileSystemType())) continue;
        roots.insert(Native(volume.rootPath()));
    }
    const std::string cwd = WorkingDirectory();
    if (!cwd.empty()) roots.insert(VolumeOf(cwd));
    roots.erase(std::string());
    return {roots.begin(), roots.end()};
}

void Warn(QWidget* parent, const QString& sObjectName, const QString& sText) {
    QMessageBox box(QMessageBox::Warning, parent->windowTitle(), sText, QMessageBox::Ok, parent);
    box.setObjectName(sObjectName);
    box.exec();
}

QString Shown(const std::string& sNative) {
    return ShownText(sNative);
}

}  // namespace

void frmGetDir::SetCaption(const QString& sCaption) {
    sCaption_ = sCaption;
    if (window_) window_->setWindowTitle(sCaption_);
}

void frmGetDir::SetPlace(ChooserPlace ePlace) {
    ePlace_ = ePlace;
}

DirChoice frmGetDir::Show(QWidget* owner) {
    if (!window_) {
        BuildWindow(owner);
        Dir1->nProgressDelayMs = nProgressDelayMs;
        Form_Load();
    } else if (window_->parentWidget() != owner) {
        // A dialog belongs to the window it is shown over; setParent drops the flags, so keep them.
        window_->setParent(owner, window_->windowFlags());
    }
    if (window_->isVisible()) return {};
    Dir1->nProgressDelayMs = nProgressDelayMs;
    // A window hidden after the same purpose stays where the user left it.
    if (ePlace_ != eShownPlace_) (void)OpenRememberedPlace();
    eShownPlace_ = ePlace_;
    window_->setWindowTitle(sCaption_);
    // Only Get Directory chooses how the directories are read; the compared ones follow it.
    const bool bOffersSubfolders = ePlace_ == ChooserPlace::Original;
    chkSubfolders->setVisible(bOffersSubfolders);
    if (bOffersSubfolders) chkSubfolders->setChecked(RememberedSubfolders());
    window_->setFixedSize(bOffersSubfolders ? fullSize_ : shortSize_);

    // Centre over the owner (or the screen), kept on the owner's screen.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QRect place(QPoint(0, 0), window_->size());
    place.moveCenter(owner ? owner->frameGeometry().center() : area.center());
    if (area.isValid()) {
        place.moveRight(std::min(place.right(), area.right()));
        place.moveBottom(std::min(place.bottom(), area.bottom()));
        place.moveLeft(std::max(place.left(), area.left()));
        place.moveTop(std::max(place.top(), area.top()));
    }
    window_->move(place.topLeft());

    answer_ = {};
    window_->exec();
    return std::exchange(answer_, {});
}

void frmGetDir::Unload() {
    delete window_.data();
    Drive1 = nullptr;
    Dir1 = nullptr;
    cmdOK = nullptr;
    cmdCancel = nullptr;
    chkSubfolders = nullptr;
}

bool frmGetDir::IsLoaded() const {
    return !window_.isNull();
}

std::string frmGetDir::Dir1Path() const {
    return window_ ? Dir1->path() : std::string();
}

QDialog* frmGetDir::Window() const {
    return window_.data();
}

void frmGetDir::BuildWindow(QWidget* owner) {
    auto* dialog = new GetDirDialog(owner);
    dialog->setObjectName(QStringLiteral("frmGetDir"));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setWindowTitle(sCaption_);
    dialog->onReject = [this] { cmdCancel_Click(); };
    new FocusReturn(dialog);  // after its own message boxes

    InstallAccessibility();
    // The selector has no caption on screen; a screen reader still hears what it chooses. Qt
    // names a combo box on Linux by its value and labels it by the label whose buddy it is, on
    // Windows by its accessible name: both are given. The label is made first, so it is read first.
#ifdef Q_OS_WIN
    const QString sDriveWord = tr("Drive");
#else
    const QString sDriveWord = tr("Volume");
#endif
    auto* lblDrive = new QLabel(sDriveWord, dialog);
    lblDrive->setObjectName(QStringLiteral("lblDrive1"));
    lblDrive->hide();
    Drive1 = new QComboBox(dialog);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setAccessibleName(sDriveWord);
    lblDrive->setBuddy(Drive1);
    Dir1 = new DirTree(dialog);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setAccessibleName(tr("Directories"));
    cmdOK = new QPushButton(tr("&OK"), dialog);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(tr("&Cancel"), dialog);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    chkSubfolders = new QCheckBox(tr("Include &subfolders"), dialog);
    chkSubfolders->setObjectName(QStringLiteral("chkSubfolders"));

    TwipsLayout layout(dialog);
    layout.FitCaptions({
        {cmdOK->text(), 1095, 380, ButtonChrome(cmdOK)},
        {cmdCancel->text(), 1095, 380, ButtonChrome(cmdCancel)},
        {chkSubfolders->text(), 4515, 285, IndicatorChrome(chkSubfolders, QStyle::CT_CheckBox)},
    });
    Drive1->setGeometry(layout.Rect(60, 60, 4515, 315));
    Dir1->setGeometry(layout.Rect(60, 420, 4515, 3240));
    cmdOK->setGeometry(layout.Rect(4740, 60, 1095, 380));
    cmdCancel->setGeometry(layout.Rect(4740, 540, 1095, 380));
    chkSubfolders->setGeometry(layout.Rect(60, 3735, 4515, 285));
    fullSize_ = layout.Size(5910, 4080);
    shortSize_ = layout.Size(5910, 3705);
    dialog->setFixedSize(shortSize_);

    QWidget::setTabOrder(Drive1, Dir1);
    QWidget::setTabOrder(Dir1, chkSubfolders);
    QWidget::setTabOrder(chkSubfolders, cmdOK);
    QWidget::setTabOrder(cmdOK, cmdCancel);

    for (const std::string& root : Volumes())
        Drive1->addItem(Shown(root), QByteArray::fromStdString(root));

    // activated, not currentIndexChanged: only the user's pick moves the tree, never our own
    // revert.
    connect(Drive1, &QComboBox::activated, this, &frmGetDir::Drive1_Change);
    connect(cmdOK, &QPushButton::clicked, this, &frmGetDir::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmGetDir::cmdCancel_Click);
    // A window left loaded must go before the application does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &frmGetDir::Unload, Qt::UniqueConnection);

    window_ = dialog;
}

void frmGetDir::Form_Load() {
    eShownPlace_ = ePlace_;
    if (OpenRememberedPlace()) {
        Dir1->setFocus();
        return;
    }
    const std::string root = VolumeOf(WorkingDirectory());
    const int index = Drive1->findData(QByteArray::fromStdString(root));
    if (index >= 0) Drive1->setCurrentIndex(index);

    std::error_code ec = Dir1->setPath(CurrentDirectoryOf(root), root);
    if (ec) ec = Dir1->setPath(root, root);
    if (ec && ec != std::errc::operation_canceled) {
        Warn(window_, QStringLiteral("msgCannotReadVolume"),
             tr("Cannot read the volume \"%1\".\n\n%2").arg(Shown(root), ReasonText(ec)));
    }
    cmdOK->setEnabled(!Dir1->path().empty());
    Dir1->setFocus();
}

bool frmGetDir::OpenRememberedPlace() {
    const std::string sDir = RememberedPlace(ePlace_);
    // Gone, not a directory, no longer readable, or not a place at all: the usual start, unsaid.
    if (sDir.empty() || !PathOf(sDir).is_absolute()) return false;
    const std::string root = VolumeOf(sDir);
    const int index = Drive1->findData(QByteArray::fromStdString(root));
    if (index < 0 || Dir1->setPath(sDir, root)) return false;
    Drive1->setCurrentIndex(index);
    cmdOK->setEnabled(true);
    return true;
}

void frmGetDir::Drive1_Change() {
    const std::string root = Drive1->currentData().toByteArray().toStdString();
    const std::error_code ec = Dir1->setPath(CurrentDirectoryOf(root), root);
    if (!ec) {
        cmdOK->setEnabled(true);
        return;
    }
    // The tree could not follow: show the volume it still shows, and say why (unless the user
    // stopped it).
    const int shown = Drive1->findData(QByteArray::fromStdString(Dir1->root()));
    if (shown >= 0) Drive1->setCurrentIndex(shown);
    if (ec == std::errc::operation_canceled) return;
    Warn(window_, QStringLiteral("msgCannotReadVolume"),
         tr("Cannot read the volume \"%1\".\n\n%2").arg(Shown(root), ReasonText(ec)));
}

void frmGetDir::cmdOK_Click() {
    if (WorkProgress::StepRunning()) return;  // pressed by other means than input, in a step
    if (Dir1->path().empty()) return;  // nothing is open: there is nothing to choose
    if (bDirOnly) {
        answer_ = {true, Dir1Path(), nullptr, {}, false, {}};
        // Not remembered costs only the next start; the settings say so themselves.
        (void)RememberPlace(ePlace_, answer_.sDir);
        window_->done(QDialog::Accepted);
        return;
    }
    if (eShownPlace_ == ChooserPlace::Original) {
        bSubfolders = chkSubfolders->isChecked();
        (void)RememberSubfolders(bSubfolders);  // not remembered costs only the next start
    }
    DirChoice choice = Read(Dir1Path(), window_, window_->windowTitle());
    oFiles = choice.oFiles;
    oLeftOut = choice.oLeftOut;
    if (!choice.bChosen) {
        // A scan cut short is no answer: as if the chooser had been cancelled.
        window_->done(QDialog::Rejected);
        return;
    }
    answer_ = std::move(choice);
    (void)RememberPlace(ePlace_, answer_.sDir);
    window_->done(QDialog::Accepted);
}

DirChoice frmGetDir::Read(const std::string& sDir, QWidget* owner, const QString& sTitle) const {
    platform::ListProgress progress;
    tree::WalkProgress walked;
    FileSetPtr oScanned;
    std::vector<LeftOutFile> oLeftOutNow;
    std::vector<tree::SkippedDirectory> oSkippedNow;
    const QString sShownDir = ShownPath(sDir);
    const bool bTree = bSubfolders;
    const auto describe = [&] {
        const QLocale locale;
        if (bTree) {
            return tr("Reading the files of\n%1\nand its subfolders\n%2 files in %3 folders")
                .arg(sShownDir, locale.toString(qulonglong(walked.files.load())),
                     locale.toString(qulonglong(walked.directories.load())));
        }
        const std::size_t nListed = progress.listed, nExamined = progress.examined;
        QString sText = tr("Reading the files of\n%1\n").arg(sShownDir);
        return nExamined == 0
                   ? sText + tr("%1 entries listed").arg(locale.toString(qulonglong(nListed)))
                   : sText + tr("%1 of %2 files examined")
                                 .arg(locale.toString(qulonglong(nExamined)),
                                      locale.toString(qulonglong(nListed)));
    };
    const WorkEnd end =
        RunWithProgress(owner, sTitle, nProgressDelayMs, describe, [&](std::stop_token stop) {
            oScanned = bTree ? ScanTree(sDir, stop, &walked, &oLeftOutNow, &oSkippedNow)
                             : ScanDirectory(sDir, stop, &progress, &oLeftOutNow);
        });
    if (end == WorkEnd::Cancelled || !oScanned) return {};
    return {true, sDir, std::move(oScanned), std::move(oLeftOutNow), bTree,
            std::move(oSkippedNow)};
}

void frmGetDir::cmdCancel_Click() {
    if (WorkProgress::StepRunning()) return;  // pressed by other means than input, in a step
    if (bDirOnly) bDirOnly = false;
    window_->done(QDialog::Rejected);
}

frmGetDir& Chooser() {
    static frmGetDir chooser;
    return chooser;
}

}  // namespace pairsift
