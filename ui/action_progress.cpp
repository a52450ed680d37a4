// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/action_progress.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "ui/work_progress.h"

namespace pairsift {
namespace {

// The dialog's bar runs in steps of a thousandth: a million files or many GiB fit an int.
constexpr int kSteps = 1000;

int Steps(std::int64_t nDone, std::int64_t nTotal, int nSteps) {
    if (nTotal <= 0) return 0;
    const double fraction = static_cast<double>(nDone) / static_cast<double>(nTotal);
    return static_cast<int>(std::clamp(fraction, 0.0, 1.0) * nSteps);
}

// The last report, kept by the worker for the window's thread: the file's name is only valid
// during the call, so it is copied.
class LastReport {
  public:
    void Set(const ActionProgress& progress) {
        const std::lock_guard lock(mutex_);
        progress_ = progress;
        file_.assign(progress.file);
        progress_.file = {};
        bSet_ = true;
    }
    // A copy whose file refers to sFile.
    std::optional<ActionProgress> Get(std::string& sFile) const {
        const std::lock_guard lock(mutex_);
        if (!bSet_) return std::nullopt;
        sFile = file_;
        ActionProgress progress = progress_;
        progress.file = sFile;
        return progress;
    }

  private:
    mutable std::mutex mutex_;
    bool bSet_ = false;
    ActionProgress progress_;
    std::string file_;
};

}  // namespace

QString ActionProgressText(const ActionProgress& progress) {
    const QLocale locale;
    const bool bCopying = progress.phase == ActionPhase::Copying;
    const std::size_t nCurrent = std::min(progress.filesDone + 1, progress.filesTotal);
    QString sText = (bCopying ? QCoreApplication::translate("ActionProgress",
                                                            "Copying file %1 of %2:\n%3")
                              : QCoreApplication::translate("ActionProgress",
                                                            "Deleting file %1 of %2:\n%3"))
                        .arg(locale.toString(static_cast<qulonglong>(nCurrent)),
                             locale.toString(static_cast<qulonglong>(progress.filesTotal)),
                             ShownPath(std::string(progress.file)));
    // Bytes are counted where they are what takes the time: a copy, or a Delete that compares.
    if (progress.bytesTotal > 0) {
        sText += QLatin1Char('\n') + QCoreApplication::translate("ActionProgress", "%1 of %2")
                     .arg(locale.formattedDataSize(progress.bytesDone),
                          locale.formattedDataSize(progress.bytesTotal));
    }
    return sText;
}

int ActionProgressSteps(const ActionProgress& progress, int nSteps) {
    return progress.bytesTotal > 0 ? Steps(progress.bytesDone, progress.bytesTotal, nSteps)
                                   : Steps(static_cast<std::int64_t>(progress.filesDone),
                                           static_cast<std::int64_t>(progress.filesTotal), nSteps);
}

void RunAction(QWidget* owner, const QString& sTitle, int nDelayMs,
               const std::function<void(const ProgressCallback& onProgress)>& work) {
    LastReport last;
    WorkProgress progress(owner, sTitle, nDelayMs);
    progress.sDialogName = QStringLiteral("dlgProgress");
    progress.eModality = Qt::WindowModal;
    progress.bShowAtReport = true;
    progress.nSteps = kSteps;
    progress.describe = [&last] {
        std::string sFile;
        const std::optional<ActionProgress> report = last.Get(sFile);
        return report ? ActionProgressText(*report) : QString();
    };
    progress.value = [&last] {
        std::string sFile;
        const std::optional<ActionProgress> report = last.Get(sFile);
        return report ? ActionProgressSteps(*report, kSteps) : 0;
    };
    // The outcome is the action's own: a Cancel after its last report leaves it done, and a Cancel
    // before is the ActionCancelled it throws.
    static_cast<void>(progress.Run([&](std::stop_token stop) {
        work([&](const ActionProgress& report) {
            last.Set(report);
            progress.Reported();
            return stop.stop_requested() ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
        });
    }));
}

}  // namespace pairsift
