// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/slow_share.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <vector>

#include "bench/measure.h"
#include "bench/raw_scan.h"
#include "core/scan.h"

namespace pairsift::bench {

namespace {

// Runs the slow file system as a child process, times the raw scan and the real scan on it in
// turn, and takes it down again. A mount shows by its device number differing from its parent
// directory's, which is how both a leftover mount and the new one's readiness are detected. A
// failure along the way puts its reason in sSkipped and leaves both times at 0.
bool IsMounted(const std::string& sMount, const std::string& sParent) {
    struct stat mount, parent;
    return stat(sMount.c_str(), &mount) == 0 && stat(sParent.c_str(), &parent) == 0 &&
           mount.st_dev != parent.st_dev;
}

void Unmount(const std::string& sMount) {
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-q"),
                                                      QFile::decodeName(sMount.c_str())});
}

}  // namespace

SlowShareResult MeasureSlowShare(const std::string& sBase, std::size_t nFiles, int nRuns) {
    SlowShareResult result;
#ifndef PAIRSIFT_SLOWFS
    (void)sBase, (void)nFiles, (void)nRuns;
    result.sSkipped = "skipped: libfuse3 was not found when the benchmark was built";
    return result;
#else
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        result.sSkipped = "skipped: /dev/fuse cannot be opened here";
        return result;
    }
    const std::string sMount = (std::filesystem::path(sBase) / "slow-share").string();
    std::error_code ec;
    // An error here isn't reported by itself; without the directory, the mount check below fails.
    std::filesystem::create_directories(sMount, ec);
    if (IsMounted(sMount, sBase)) Unmount(sMount);  // left over from a run that was killed

    QProcess fs;
    fs.setProcessChannelMode(QProcess::MergedChannels);
    // With -f the file system stays in the foreground, so this process is the server itself and
    // its output and end can be watched.
    fs.start(QStringLiteral(PAIRSIFT_SLOWFS),
             {QFile::decodeName(sMount.c_str()), QString::number(nFiles), QStringLiteral("-f")});
    // The wait doubles as the pause between checks: at most 100 of 50 ms, about 5 seconds.
    for (int i = 0; i < 100 && !IsMounted(sMount, sBase); ++i) {
        if (fs.waitForFinished(50)) break;  // it gave up
    }
    if (!IsMounted(sMount, sBase)) {
        fs.kill();
        fs.waitForFinished();
        const QString sWhy = QString::fromLocal8Bit(fs.readAll()).simplified();
        result.sSkipped = "skipped: the FUSE share could not be mounted (" +
                          (sWhy.isEmpty() ? std::string("no reason given") : sWhy.toStdString()) +
                          ")";
        return result;
    }

    std::vector<double> raw, scan;
    for (int r = 0; r < nRuns; ++r) {
        std::size_t nRaw = 0;
        raw.push_back(Seconds([&] { nRaw = RawScan(sMount); }));
        // Declared outside the timed call, so that releasing the set isn't part of the scan's
        // time.
        FileSetPtr set;
        scan.push_back(Seconds([&] { set = ScanDirectory(sMount); }));
        if (nRaw != nFiles || !set || set->count() != nFiles) {
            result.sSkipped = "skipped: the FUSE share did not list all its files";
            break;
        }
    }
    // Unmounting makes the server end by itself, so it comes before the wait; terminate and then
    // kill follow only if it lingers.
    Unmount(sMount);
    if (!fs.waitForFinished(5000)) {
        fs.terminate();
        if (!fs.waitForFinished(2000)) fs.kill();
        fs.waitForFinished();
    }
    if (result.sSkipped.empty()) {
        result.rawSeconds = Median(raw);
        result.scanSeconds = Median(scan);
    }
    return result;
#endif
}

}  // namespace pairsift::bench
