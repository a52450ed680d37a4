// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what the program exists for against a baseline taken in the same run, and prints one
// table.
//
//   pairsift_bench [--dir DIR] [--runs N] [--only GROUPS]
//
// GROUPS, comma-separated, limits the table to some of its groups of rows (the scans always run):
// classification, evidence, lists, window, slow-share, actions, content-check.
//
// DIR (or $PAIRSIFT_BENCH_DIR; /tmp/pairsift-bench by default) receives fixture directories of
// 100k and 1M files and a second 1M directory to compare against, made once and reused.
// (pairsift_bench --window-steps A B is the child process that measures the window's steps.)

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/content_check.h"
#include "bench/file_actions.h"
#include "bench/fixture.h"
#include "bench/list_fill.h"
#include "bench/measure.h"
#include "bench/raw_scan.h"
#include "bench/slow_share.h"
#include "bench/window_steps.h"
#include "core/case_fold.h"
#include "core/classify.h"
#include "core/platform.h"
#include "core/scan.h"

using namespace pairsift;
using bench::HeapInUse;
using bench::Median;
using bench::Seconds;

namespace {

void Row(const char* what, std::size_t n, const std::string& figure, const std::string& ratio,
         const char* target, bool met) {
    std::printf("| %-44s | %9zu | %-18s | %-16s | %-16s | %-4s |\n", what, n, figure.c_str(),
                ratio.c_str(), target, met ? "met" : "MISS");
}

std::string Fmt(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ReleaseFreedMemoryPromptly();  // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each run starts as a new user does, with nothing remembered, and leaves the user's own
    // settings alone; the window-steps child inherits the place.
    const QTemporaryDir settings;
    if (argc != 4) qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    if (argc == 4 && std::string(argv[1]) == "--window-steps") {
        QApplication app(argc, argv);
        return bench::WindowStepsMain(argv[2], argv[3]);
    }
    std::string base = std::getenv("PAIRSIFT_BENCH_DIR") ? std::getenv("PAIRSIFT_BENCH_DIR")
                                                         : "/tmp/pairsift-bench";
    int runs = 5;
    std::string only;  // empty: every group
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--dir")
            base = argv[i + 1];
        else if (flag == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--only")
            only = "," + std::string(argv[i + 1]) + ",";
    }
    const auto want = [&](const char* group) {
        return only.empty() || only.find("," + std::string(group) + ",") != std::string::npos;
    };
    QApplication app(argc, argv);

    // The file actions write gigabytes per run: fewer runs keep the whole table in reasonable time.
    const int actionRuns = std::min(runs, 3);
    std::printf(
        "Each figure is the median of %d runs (file actions: %d); ratios are to the raw listing or "
        "to the command beside them, of the same run.\n\n",
        runs, actionRuns);
    std::printf("| %-44s | %9s | %-18s | %-16s | %-16s | %-4s |\n", "what", "files", "figure",
                "ratio", "target", "");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(11, '-').c_str(),
                std::string(20, '-').c_str(), std::string(18, '-').c_str(),
                std::string(18, '-').c_str(), std::string(6, '-').c_str());

    double rawOneMillion = 0;
    FileSetPtr oneMillion;
    for (const std::size_t n : {std::size_t{100000}, std::size_t{1000000}}) {
        const std::string dir = bench::MakeFixture(base, n);
        bench::RawScan(dir);  // warm the caches for both contenders alike
        ScanDirectory(dir);
        std::vector<double> raw, scan, memory;
        for (int r = 0; r < runs; ++r) {
            raw.push_back(Seconds([&] { bench::RawScan(dir); }));
            FileSetPtr set;
            const std::size_t before = HeapInUse();
            scan.push_back(Seconds([&] { set = ScanDirectory(dir); }));
            memory.push_back(double(HeapInUse() - before) / double(set->count()));
            if (set->count() != n)
                std::fprintf(stderr, "scan found %zu of %zu files\n", set->count(), n);
            if (n == 1000000 && r == runs - 1) oneMillion = set;
        }
        const double rawS = Median(raw), scanS = Median(scan);
        Row("raw listing: getdents64 + fstatat per entry", n,
            Fmt("%.3f s", rawS) + Fmt(" (%.2f us)", rawS / static_cast<double>(n) * 1e6), "1.00",
            "", true);
        Row("scan into a file set", n,
            Fmt("%.3f s", scanS) + Fmt(" (%.2f us)", scanS / static_cast<double>(n) * 1e6),
            Fmt("%.2fx raw", scanS / rawS), "<= 1.2x raw", scanS / rawS <= 1.2);
        Row("memory per record", n, Fmt("%.0f bytes", Median(memory)), "", "<= 150 bytes",
            Median(memory) <= 150);
        if (n == 1000000) rawOneMillion = rawS;
    }

    if (want("classification")) {
        // As the window does it: the original's own keyed set against a real scan of another
        // directory (its own listing order and identities), every match kept as evidence.
        const std::string compared = bench::MakeComparedFixture(base, 1000000);
        const FileSetPtr other = ScanDirectory(compared);
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            FileSet oNew = *oneMillion, oSame, oDiff;
            Evidence evidence;
            // No stop is asked: each comparison applies.
            times.push_back(
                Seconds([&] { (void)Classify(oNew, oSame, oDiff, *other, &evidence); }));
        }
        const double t = Median(times);
        Row("classification: 1M against a scanned 1M", oneMillion->count(), Fmt("%.3f s", t),
            Fmt("%.2fx raw 1M", t / rawOneMillion), "<= 0.25x raw 1M", t / rawOneMillion <= 0.25);
    }

    if (want("evidence")) {
        // 1M Same records: the original compared against a second scan of itself. The figure is
        // the original's records, their classes and their evidence per record; the compared
        // records that the evidence keeps alive after the chooser lets go are shown beside it.
        const std::string dir = bench::MakeFixture(base, 1000000);
        oneMillion.reset();
        std::vector<double> own, kept;
        for (int r = 0; r < runs; ++r) {
            const std::size_t h0 = HeapInUse();
            FileSetPtr oNew = ScanDirectory(dir);
            const std::size_t h1 = HeapInUse();
            FileSetPtr other = ScanDirectory(dir);
            const std::size_t h2 = HeapInUse();
            FileSet oSame, oDiff;
            Evidence evidence;
            (void)Classify(*oNew, oSame, oDiff, *other, &evidence);  // no stop asked
            const std::size_t h3 = HeapInUse();
            other.reset();
            const std::size_t h4 = HeapInUse();
            const double n = double(oSame.count());
            if (oSame.count() != 1000000)
                std::fprintf(stderr, "%zu Same records, not 1M\n", oSame.count());
            own.push_back((double(h1 - h0) + double(h3) - double(h2)) / n);
            kept.push_back((double(h2 - h1) - (double(h3) - double(h4))) / n);
        }
        Row("memory per Same record, with its evidence", 1000000,
            Fmt("%.0f B", Median(own)) + Fmt(" (+%.0f other)", Median(kept)), "", "<= 150 bytes",
            Median(own) <= 150);
    }

    if (want("lists")) {
        std::vector<double> micros, bytes;
        for (int r = 0; r < runs; ++r) {
            const ListFillResult fill = MeasureListFill(1000000);
            micros.push_back(fill.microsPerName);
            bytes.push_back(fill.bytesPerName);
        }
        Row("filling the three lists, 1M names in all", 1000000,
            Fmt("%.2f us", Median(micros)) + Fmt(", %.0f B", Median(bytes)), "", "<= 2.5 us, 100 B",
            Median(micros) <= 2.5 && Median(bytes) <= 100);
    }

    if (want("lists")) {
        // The names a Get Directory really hands over: a scan's set, in listing order.
        const FileSetPtr scanned = ScanDirectory(bench::MakeFixture(base, 1000000));
        std::vector<double> micros, bytes;
        for (int r = 0; r < runs; ++r) {
            const ListFillResult fill = MeasureNewListFill(scanned);
            micros.push_back(fill.microsPerName);
            bytes.push_back(fill.bytesPerName);
        }
        Row("filling the New list with a scan's 1M names", scanned->count(),
            Fmt("%.2f us", Median(micros)) + Fmt(", %.0f B", Median(bytes)), "", "<= 2.5 us, 100 B",
            Median(micros) <= 2.5 && Median(bytes) <= 100);
    }

    if (want("window")) {
        // The window's own steps on 1M files against another 1M, each in a fresh process so that
        // its peak memory is its own. Fewer runs: each reads two million files.
        const std::string original = bench::MakeFixture(base, 1000000);
        const std::string other = bench::MakeComparedFixture(base, 1000000);
        bench::RawScan(other);
        std::vector<double> open, getDir, compare, peak, raw;
        for (int r = 0; r < std::min(runs, 3); ++r) {
            raw.push_back(Seconds([&] { bench::RawScan(original); }));
            const bench::WindowSteps steps = bench::MeasureWindowSteps(original, other);
            if (!steps.bOk) {
                std::fprintf(stderr, "the window's steps did not complete\n");
                continue;
            }
            open.push_back(steps.openSeconds);
            getDir.push_back(steps.getDirSeconds);
            compare.push_back(steps.compareSeconds);
            peak.push_back(steps.peakBytes);
        }
        if (!open.empty()) {
            const double rawS = Median(raw);
            Row("raw listing of the original (this group)", 1000000, Fmt("%.3f s", rawS), "1.00",
                "", true);
            const auto step = [&](const char* what, const std::vector<double>& v, double target) {
                const double t = Median(v);
                char sTarget[32];
                std::snprintf(sTarget, sizeof sTarget, "<= %.1fx raw", target);
                Row(what, 1000000, Fmt("%.3f s", t), Fmt("%.2fx raw", t / rawS), sTarget,
                    t / rawS <= target);
            };
            step("chooser: opening the directory", open, 0.2);
            step("Get Directory: OK to a filled New list", getDir, 1.0);
            step("Compare Against 1M: OK to refined lists", compare, 1.3);
            const double mb = Median(peak) / (1024.0 * 1024.0);
            Row("peak memory with both directories read", 2000000, Fmt("%.0f MB", mb), "",
                "<= 400 MB", mb <= 400);
        }
    }

    if (want("slow-share")) {
        // A share whose every stat takes about a millisecond, as over a network: the stats of one
        // directory run side by side, so the scan should take a fraction of one stat after another.
        constexpr std::size_t kSlowFiles = 2000;
        const bench::SlowShareResult slow =
            bench::MeasureSlowShare(base, kSlowFiles, std::min(runs, 3));
        if (!slow.sSkipped.empty()) {
            std::printf("| %-44s | %9zu | %s\n", "scan of a slow share (1 ms per stat)", kSlowFiles,
                        slow.sSkipped.c_str());
        } else {
            Row("raw listing of a slow share (1 ms per stat)", kSlowFiles,
                Fmt("%.3f s", slow.rawSeconds), "1.00", "", true);
            const double ratio = slow.scanSeconds / slow.rawSeconds;
            Row("scan of the slow share", kSlowFiles, Fmt("%.3f s", slow.scanSeconds),
                Fmt("%.2fx raw", ratio), "<= 0.5x raw", ratio <= 0.5);
        }
    }

    if (want("actions")) {
        // Each action beside the command that does the same, timed in turns within this run.
        struct ActionRow {
            const char* baselineWhat;
            const char* oursWhat;
            std::size_t files;
            bench::ActionTiming (*measure)(const std::string&, int);
            const char* unit;  // the baseline, as the ratio names it
            double limit;
        };
        const ActionRow rows[] = {
            {"cp -p -r; sync -f: files of 100 KB", "Copy: files of 100 KB", 10000,
             &bench::CopySmallFiles, "cp+flush", 1.5},
            {"cp -p -r; sync -f: files of 50 MB", "Copy: files of 50 MB", 20,
             &bench::CopyLargeFiles, "cp+flush", 1.2},
            {"mv: small files, one file system", "Move: small files, one file system", 10000,
             &bench::MoveSmallFiles, "mv", 3.0},
            {"rm -rf: empty files", "Delete (New class): empty files", 100000,
             &bench::DeleteManyFiles, "rm", 1.3},
        };
        for (const ActionRow& row : rows) {
            const bench::ActionTiming t = row.measure(base, actionRuns);
            Row(row.baselineWhat, row.files, Fmt("%.3f s", t.baseline), "1.00", "", true);
            const double ratio = t.ours / t.baseline;
            const std::string unit = row.unit;
            Row(row.oursWhat, row.files, Fmt("%.3f s", t.ours), Fmt("%.2fx ", ratio) + unit,
                (Fmt("<= %.1fx ", row.limit) + unit).c_str(), ratio <= row.limit);
        }
    }

    if (want("content-check")) {
        // The byte-for-byte check of a Delete of Same files, beside cmp on the same pairs (each cmp
        // a process of its own, as when a user runs it per file) and beside reading both files of
        // each pair without comparing anything: the floor.
        const auto check = bench::MeasureContentCheck(base, 10000, 100 * 1024, actionRuns);
        if (!check.bAllEqual) std::fprintf(stderr, "a true copy compared as different\n");
        Row("cmp -s, one per pair: files of 100 KB", check.nPairs, Fmt("%.3f s", check.cmpSeconds),
            "1.00", "", true);
        Row("read(2) of both files of each pair", check.nPairs, Fmt("%.3f s", check.readSeconds),
            "1.00", "", true);
        const std::string sOurs = Fmt("%.3f s", check.ourSeconds);
        Row("content check: pairs of 100 KB", check.nPairs, sOurs,
            Fmt("%.2fx cmp", check.ourSeconds / check.cmpSeconds), "", check.bAllEqual);
        Row("content check beside the plain read", check.nPairs, sOurs,
            Fmt("%.2fx read", check.ourSeconds / check.readSeconds), "", check.bAllEqual);
        Row("Delete of Same, content check: 100 KB", check.nPairs,
            Fmt("%.3f s", check.deleteSeconds),
            Fmt("%.2fx cmp", check.deleteSeconds / check.cmpSeconds), "", check.bAllEqual);
    }
    return 0;
}
