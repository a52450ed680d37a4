// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a list entry's file is, and where its matches are: shown as the entry's tooltip when the
// mouse rests on it, and for the current entry on the What's This key (Shift+F1), so the keyboard
// reaches it too.

#include <QObject>
#include <QString>
#include <cstdint>

#include "core/classify.h"
#include "core/file_set.h"

class QListView;
class QWidget;

namespace pairsift {

// The details of oFile: its full path and size, then each compared file that matched its name,
// with its path and size, in the order they were found. Rich text, with every name escaped: a file
// name is never markup. With nMaxWidth > 0 no line is wider than that many pixels in the tooltip's
// font: a file whose line would be has its size on a line of its own and its path shortened in the
// middle ("/home/…/2019/IMG_1.JPG").
QString EntryDetails(const clsFile& oFile, const Evidence& oEvidence, int nMaxWidth = 0);

// The same details as plain text, one file a line, every path whole.
QString EntryDetailsText(const clsFile& oFile, const Evidence& oEvidence);

// A size as the details show it, in the locale's digits: "1,234 bytes (1.2 kB)", a kilobyte being
// 1024 bytes; below one kilobyte only the bytes ("5 bytes", "1 byte").
QString SizeText(std::int64_t nBytes);

// Shows EntryDetails for the entries of lst, whose rows are the records of *pFiles (a member of
// the window that owns lst, so it follows the window's sets as they are replaced).
class EntryDetailsTip : public QObject {
  public:
    EntryDetailsTip(QListView* lst, const FileSetPtr* pFiles, const Evidence* pEvidence);

    // The details of row, each line fitting the list's screen, or empty when the row is not (or no
    // longer) one of the set's records. Showing them also makes the whole details, paths
    // unshortened, the list's accessible description.
    QString DetailsOf(int row) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const clsFile* RecordOf(int row) const;
    void Describe(int row) const;
    QListView* lst_;
    QWidget* viewport_;
    const FileSetPtr* pFiles_;
    const Evidence* pEvidence_;
};

}  // namespace pairsift
