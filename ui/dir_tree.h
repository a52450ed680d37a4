// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The directory tree list of the chooser (Dir1).
//
// It shows the chain from its root (a volume's mount point) down to the open directory, each entry
// shown open and indented by its depth, then the open directory's subdirectories, shown closed, one
// level deeper, sorted without regard to case (ties by the exact name). Names beginning with '.'
// are hidden. Only the open directory is the chosen one: path(). Highlighting an entry chooses
// nothing.
//
// The user opens an entry by double-clicking it or by pressing Enter on it; Enter on the entry that
// is already open is left to the dialog (its default button). Backspace opens the parent, up to the
// root. Arrows move the highlight and typing jumps to a name. A directory that cannot be opened
// leaves the list as it was: the user is told why in a warning box, and openFailed() is emitted
// first. A listing that takes long shows a progress dialog after nProgressDelayMs; its Cancel also
// leaves the list as it was (std::errc::operation_canceled, and no warning).
//
// Paths are native byte strings, absolute, with no trailing separator except for "/" itself. Names
// that are not valid UTF-8 keep their bytes; only what is shown is decoded.

#include <QListWidget>
#include <string>
#include <system_error>

namespace pairsift {

class DirTree : public QListWidget {
    Q_OBJECT

  public:
    explicit DirTree(QWidget* parent = nullptr);

    // Opens sPath with the chain starting at sRoot (sPath must lie within sRoot; otherwise the
    // chain starts at "/"). On failure nothing changes and the system's reason is returned; nothing
    // is shown but the progress dialog of a long listing.
    std::error_code setPath(const std::string& sPath, const std::string& sRoot);
    // Opens sPath, keeping the current root when sPath lies within it.
    std::error_code setPath(const std::string& sPath);

    const std::string& path() const { return path_; }  // the open directory; empty until one opened
    const std::string& root() const { return root_; }  // the top of the chain
    int openRow() const { return openRow_; }           // the row of the open directory, -1 if none

    // How long a listing runs before its progress dialog shows. Tests set 0 to see it at once.
    int nProgressDelayMs = 400;

    // What a double-click or Enter does to a row: open it, telling the user when that fails.
    bool OpenEntry(int nRow);

    // The full native path an entry stands for.
    std::string EntryPath(int nRow) const;
    // How deep an entry lies below the root (0 for the root itself); -1 for no entry.
    int EntryDepth(int nRow) const;

  signals:
    // A directory the user asked for could not be opened; sent before the warning is shown.
    void openFailed(const QString& sDirectory, const QString& sReason);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Tells a screen reader of the new current entry only while the tree has the focus: refilled
    // while another control has it, the tree must not claim the focus too.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    bool OpenReported(const std::string& sPath);
    void Fill(const std::vector<std::string>& chain, const std::vector<std::string>& subdirs);

    std::string path_;
    std::string root_ = "/";
    int openRow_ = -1;
};

}  // namespace pairsift
