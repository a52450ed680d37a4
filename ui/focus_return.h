// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QWidget;

namespace pairsift {

// Gives the keyboard focus back to a window once a modal dialog over it closes, when that dialog
// had the focus. A window manager does this itself; without one (a bare X server, a kiosk), the
// focus would otherwise fall to the screen's root and every key after the dialog would be lost.
// Where the focus has already gone elsewhere (another program's window), it is left there.
class FocusReturn : public QObject {
  public:
    // Watches window, a top-level widget, for as long as it lives.
    explicit FocusReturn(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* const window_;
};

}  // namespace pairsift
