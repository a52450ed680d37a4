// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the modal windows a command opens (the chooser, message boxes, the list file box, the
// progress dialog), one scripted step each, in order, and checks that a test leaves no window
// behind. Shared by every window test.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/dir_tree.h"

namespace pairsift::testing {

// What the script saw of one modal window.
struct Seen {
    QString sKind;  // "chooser", "message", "input", "progress" or the class of anything else
    QString sName;  // objectName
    QString sTitle;
    QString sText;   // a message's text, the input box's prompt
    QString sValue;  // the input box's proposal
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton eDefault = QMessageBox::NoButton;
    std::string sOpenDir;  // the chooser's open directory as it appeared
    bool bWindowModal = false;
    bool bAnswered = false;  // the step meant for it could answer it
};

// One step: answers the modal window it is given; false when the window is not what it expects.
using Step = std::function<bool(QWidget*, Seen&)>;

// Answers the modal windows that open while it lives, one step each, in order. A window is met on
// its Show event and answered once its own event loop runs. A window beyond the last step, or one
// its step cannot answer, is closed, so a wrong script fails the test instead of hanging it.
class ModalScript : public QObject {
  public:
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        qApp->installEventFilter(this);
    }
    ~ModalScript() override { qApp->removeEventFilter(this); }

    std::deque<Seen> seen;  // a deque: a nested window's entry must not move an outer one's
    bool AllAnswered() const {
        if (seen.size() != steps_.size()) return false;
        for (const Seen& s : seen)
            if (!s.bAnswered) return false;
        return true;
    }
    QString Kinds() const {
        QStringList kinds;
        for (const Seen& s : seen) kinds << s.sKind + QLatin1Char(':') + s.sTitle;
        return kinds.join(QStringLiteral(", "));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow() || !w->isModal()) return false;
        // The progress dialog of a window's long step shows only when the step takes long: it is
        // no step of a script (tests that mean it watch it themselves).
        if (w->objectName() == QLatin1String("dlgWorkProgress")) return false;
        QPointer<QWidget> window(w);
        QTimer::singleShot(0, this, [this, window] {
            if (window && window->isVisible()) Answer(window);
        });
        return false;
    }

  private:
    void Answer(QPointer<QWidget> w) {
        Seen s;
        s.sName = w->objectName();
        s.sTitle = w->windowTitle();
        s.bWindowModal = w->windowModality() == Qt::WindowModal;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.sKind = QStringLiteral("message");
            s.sText = box->text();
            s.eIcon = box->icon();
            s.buttons = box->standardButtons();
            s.eDefault = box->standardButton(box->defaultButton());
        } else if (auto* input = qobject_cast<QInputDialog*>(w)) {
            s.sKind = QStringLiteral("input");
            s.sText = input->labelText();
            s.sValue = input->textValue();
        } else if (qobject_cast<QProgressDialog*>(w)) {
            s.sKind = QStringLiteral("progress");
        } else if (auto* tree = w->findChild<DirTree*>(QStringLiteral("Dir1"))) {
            s.sKind = QStringLiteral("chooser");
            s.sOpenDir = tree->path();
        } else {
            s.sKind = QString::fromLatin1(w->metaObject()->className());
        }
        const std::size_t n = seen.size();
        seen.push_back(s);
        // A step may open a nested window (a message box over the chooser): the next step answers
        // that one while this step still runs.
        const bool bAnswered = n < steps_.size() && steps_[n](w, seen[n]);
        seen[n].bAnswered = bAnswered;
        // A window its step could not answer, or one left open by a failed check, is closed.
        if ((!bAnswered || QTest::currentTestFailed()) && w && w->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->done(QDialog::Rejected);
            else
                w->close();
        }
    }

    std::vector<Step> steps_;
};

// Steps.

// Runs `answer` on the window, whatever it is; the answer's own checks decide.
inline Step Do(std::function<void(QWidget*)> answer) {
    return [answer = std::move(answer)](QWidget* w, Seen&) {
        answer(w);
        return true;
    };
}

inline Step Press(QMessageBox::StandardButton eButton) {
    return [eButton](QWidget* w, Seen&) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->button(eButton)) return false;
        box->button(eButton)->click();
        return true;
    };
}

inline Step Key(Qt::Key eKey) {
    return [eKey](QWidget* w, Seen&) {
        if (!qobject_cast<QMessageBox*>(w)) return false;
        QTest::keyClick(w, eKey);
        return true;
    };
}

// Opens sDir in the chooser's tree and presses OK.
inline Step Choose(const QString& sDir) {
    return [sDir](QWidget* w, Seen&) {
        auto* tree = w->findChild<DirTree*>(QStringLiteral("Dir1"));
        auto* ok = w->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        if (!tree || !ok || tree->setPath(QFile::encodeName(sDir).toStdString())) return false;
        ok->click();
        return true;
    };
}

inline Step CancelChooser() {
    return [](QWidget* w, Seen&) {
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
        if (!w->findChild<DirTree*>(QStringLiteral("Dir1")) || !cancel) return false;
        cancel->click();
        return true;
    };
}

// Answers the list file box: keeps the proposal when sText is null, else types sText; Cancel when
// bCancel.
inline Step Input(const QString& sText = QString(), bool bCancel = false) {
    return [sText, bCancel](QWidget* w, Seen&) {
        auto* input = qobject_cast<QInputDialog*>(w);
        if (!input) return false;
        if (bCancel) {
            input->reject();
            return true;
        }
        if (!sText.isNull()) input->setTextValue(sText);
        input->accept();
        return true;
    };
}

// Cancels the progress dialog as a user does: its Cancel button, or Esc.
inline Step CancelProgress(bool bKey) {
    return [bKey](QWidget* w, Seen&) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        auto* cancel = w->findChild<QPushButton*>();
        if (!progress || !cancel) return false;
        if (bKey)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            cancel->click();
        return true;
    };
}

// The top-level windows still alive (hidden ones too): a test must close and delete what it
// opened, so the next one starts from nothing.
inline QStringList LeftOverWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList left;
    for (QWidget* w : QApplication::topLevelWidgets())
        left << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                    w->objectName() + QLatin1String(" \"") + w->windowTitle() + QLatin1Char('"');
    return left;
}

}  // namespace pairsift::testing
