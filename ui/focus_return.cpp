// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace pairsift {

FocusReturn::FocusReturn(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::WindowUnblocked)
        return QObject::eventFilter(watched, event);
    // Sent as the dialog goes: the focus is still the dialog's when the user was working in it.
    const QWindow* const focused = QGuiApplication::focusWindow();
    if (focused == nullptr || focused == window_->windowHandle())
        return QObject::eventFilter(watched, event);
    // Looked at once the dialog's going has been handled: a window manager will have moved the
    // focus by then, or another dialog taken it.
    QTimer::singleShot(0, window_, [window = QPointer<QWidget>(window_)] {
        if (!window || !window->isVisible()) return;
        // Another dialog over it takes the focus itself.
        if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal != window)
            return;
        const QWindow* const now = QGuiApplication::focusWindow();
        if (now == nullptr || !now->isVisible()) window->activateWindow();
    });
    return QObject::eventFilter(watched, event);
}

}  // namespace pairsift
