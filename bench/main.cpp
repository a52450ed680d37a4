// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what the program exists for against a baseline taken in the same run, and prints one
// table.
//
//   pairsift_bench [--dir DIR] [--runs N] [--only GROUPS]
//
// GROUPS, comma-separated, limits the table to some of its groups of rows (the scans always run):
// classification, evidence, lists, window, 3m, two-cores, tree, slow-share, actions,
// content-check.
//
// DIR (or $PAIRSIFT_BENCH_DIR; /tmp/pairsift-bench by default) receives fixture directories of
// 100k, 1M and 3M files and directories of as many to compare against, made once and reused (the
// 3M ones only where its file system has room).
// (pairsift_bench --window-steps A B is the child process that measures the window's steps.)

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/content_check.h"
#include "bench/cores.h"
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
#include "core/scan_tree.h"

using namespace pairsift;
using bench::HeapInUse;
using bench::Median;
using bench::Seconds;

namespace {

void Row(const char* what, std::size_t n, const std::string& figure, const std::string& ratio,
         const std::string& target, bool met) {
    std::printf("| %-44s | %9zu | %-18s | %-16s | %-18s | %-4s |\n", what, n, figure.c_str(),
                ratio.c_str(), target.c_str(), met ? "met" : "MISS");
}

// A row that is a reference: the rows below it are divided by it.
void ReferenceRow(const std::string& what, std::size_t n, const std::string& figure) {
    Row(what.c_str(), n, figure, "1.00", "", true);
}

// A row that names the conditions of the rows below it.
void SectionRow(const char* what) {
    std::printf("| %-44s | %9s | %-18s | %-16s | %-18s | %-4s |\n", what, "", "", "", "", "");
}

// A row that says why a group of rows could not be measured.
void SkippedRow(const char* what, std::size_t n, const std::string& why) {
    std::printf("| %-44s | %9zu | skipped: %s\n", what, n, why.c_str());
}

std::string Fmt(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Seconds, and per file in microseconds.
std::string SecondsPerFile(double seconds, std::size_t n) {
    return Fmt("%.3f s", seconds) + Fmt(" (%.2f us)", seconds / static_cast<double>(n) * 1e6);
}

// A limit as a target shows it: 1.05, 1.5, 3.0.
std::string Limit(double limit) {
    std::string s = Fmt("%.2f", limit);
    if (s.back() == '0') s.pop_back();
    return s;
}

// A ratio row: figure t divided by the reference figure ref, whose name ("raw 15t") the ratio
// and the target repeat; a limit of 0 sets no target.
void RatioRow(const char* what, std::size_t n, const std::string& figure, double t, double ref,
              const std::string& refName, double limit) {
    const double ratio = t / ref;
    Row(what, n, figure, Fmt("%.2fx ", ratio) + refName,
        limit > 0 ? "<= " + Limit(limit) + "x " + refName : std::string(),
        limit <= 0 || ratio <= limit);
}

std::string Files(std::size_t n) {
    return n >= 1000000 ? std::to_string(n / 1000000) + "M" : std::to_string(n / 1000) + "k";
}

// The names of the raw scanners' rows, with the threads they use.
std::string RawThreadsName(unsigned nThreads) {
    return "raw " + std::to_string(nThreads) + "t";
}
std::string RawThreadsRow(unsigned nThreads, const char* of = "") {
    return "raw scan, " + std::to_string(nThreads) + " threads" + of;
}

// The scan of one fixture beside the raw scanners, in turns: the single-thread one, the one with as
// many threads as the scan may use, then the scan. Prints their rows; the scan's ratio is to the
// raw scanner with its threads. *pKept, when given, receives the last run's set.
void ScanRows(const std::string& dir, std::size_t n, int runs, double limit, bool bOneThread,
              FileSetPtr* pKept = nullptr) {
    const unsigned nThreads = platform::UsableCores();
    bench::RawScan(dir);  // warm the caches for all contenders alike
    (void)ScanDirectory(dir);
    std::vector<double> raw1, rawN, scan, memory;
    for (int r = 0; r < runs; ++r) {
        if (bOneThread) raw1.push_back(Seconds([&] { bench::RawScan(dir); }));
        rawN.push_back(Seconds([&] { bench::RawScanThreads(dir, nThreads); }));
        FileSetPtr set;
        const std::size_t before = HeapInUse();
        scan.push_back(Seconds([&] { set = ScanDirectory(dir); }));
        memory.push_back(double(HeapInUse() - before) / double(set->count()));
        if (set->count() != n)
            std::fprintf(stderr, "scan found %zu of %zu files\n", set->count(), n);
        if (pKept && r == runs - 1) *pKept = set;
    }
    const double scanS = Median(scan), rawNS = Median(rawN);
    if (bOneThread)
        ReferenceRow("raw scan, 1 thread: getdents64 + fstatat", n,
                     SecondsPerFile(Median(raw1), n));
    ReferenceRow(RawThreadsRow(nThreads, ", the stats shared"), n, SecondsPerFile(rawNS, n));
    RatioRow("scan into a file set", n, SecondsPerFile(scanS, n), scanS, rawNS,
             RawThreadsName(nThreads), limit);
    if (bOneThread)
        RatioRow("scan beside the 1-thread raw scan", n, SecondsPerFile(scanS, n), scanS,
                 Median(raw1), "raw 1t", 1.2);
    // Without the single-thread reference the rows repeat the scan under other conditions, where
    // the memory is the same.
    if (bOneThread)
        Row("memory per record", n, Fmt("%.0f bytes", Median(memory)), "", "<= 150 bytes",
            Median(memory) <= 150);
}

// The window's steps on two directories of n files, each run in a child process of its own and
// beside the raw scanner of each directory with as many threads as the scan may use, and the
// getdents64 listing of the original, in turns. Prints their rows with the ratios' limits given.
struct WindowLimits {
    double open, getDir, compare;
    bool bPeak;  // whether to print the peak memory row (with its target at 1M)
};
void WindowRows(const std::string& original, const std::string& other, std::size_t n, int runs,
                const WindowLimits& limits, bool bTree = false) {
    const unsigned nThreads = platform::UsableCores();
    // A tree's reference is the raw walk of the whole tree on as many threads.
    const auto raw = [&](const std::string& dir) {
        return bTree ? bench::RawTreeWalk(dir, nThreads) : bench::RawScanThreads(dir, nThreads);
    };
    raw(original);  // warm the caches
    raw(other);
    std::vector<double> rawOriginal, rawOther, list, open, getDir, compare, peak, getDirGap,
        compareGap;
    for (int r = 0; r < runs; ++r) {
        rawOriginal.push_back(Seconds([&] { raw(original); }));
        rawOther.push_back(Seconds([&] { raw(other); }));
        list.push_back(Seconds([&] { bench::RawList(original); }));
        const bench::WindowSteps steps = bench::MeasureWindowSteps(original, other, bTree);
        if (!steps.bOk) {
            std::fprintf(stderr, "the window's steps did not complete\n");
            continue;
        }
        open.push_back(steps.openSeconds);
        getDir.push_back(steps.getDirSeconds);
        compare.push_back(steps.compareSeconds);
        peak.push_back(steps.peakBytes);
        getDirGap.push_back(steps.getDirLongestGap);
        compareGap.push_back(steps.compareLongestGap);
    }
    if (open.empty()) {
        SkippedRow("the window's steps", n, "no run completed");
        return;
    }
    const std::string rawName = (bTree ? "walk " : "raw ") + std::to_string(nThreads) + "t";
    const auto rawRow = [&](const char* of) {
        return bTree ? "raw tree walk, " + std::to_string(nThreads) + " threads" + of
                     : RawThreadsRow(nThreads, of);
    };
    const auto step = [&](const char* what, const std::vector<double>& v, double ref,
                          const std::string& refName, double limit) {
        RatioRow(what, n, Fmt("%.3f s", Median(v)), Median(v), ref, refName, limit);
    };
    // A tree's top folder holds a hundred folders: its opening is the window's, not the listing's.
    if (!bTree) {
        ReferenceRow("getdents64 listing of the original, no stat", n,
                     Fmt("%.3f s", Median(list)));
        step("chooser: opening the directory", open, Median(list), "list", limits.open);
    }
    ReferenceRow(rawRow(", of the original"), n, Fmt("%.3f s", Median(rawOriginal)));
    step("Get Directory: OK to a filled New list", getDir, Median(rawOriginal), rawName,
         limits.getDir);
    ReferenceRow(rawRow(", of the compared"), n, Fmt("%.3f s", Median(rawOther)));
    step(("Compare Against " + Files(n) + ": OK to refined lists").c_str(), compare,
         Median(rawOther), rawName, limits.compare);
    const auto gap = [&](const char* what, const std::vector<double>& v) {
        Row(what, n, Fmt("%.3f s", Median(v)), "", "<= 0.1 s", Median(v) <= 0.1);
    };
    gap("longest unanswered: Get Directory", getDirGap);
    gap("longest unanswered: Compare Against", compareGap);
    if (limits.bPeak) {
        // Decimal megabytes, as the target is set; the binary figure beside it.
        const double mb = Median(peak) / 1e6;
        const bool bTarget = n == 1000000;
        Row("peak memory with both directories read", 2 * n,
            Fmt("%.0f MB", mb) + Fmt(", %.0f MiB", Median(peak) / (1024.0 * 1024.0)) +
                Fmt(" (%.0f B)", Median(peak) / double(2 * n)),
            "",
            bTarget ? "<= 260 MB" : "", !bTarget || mb <= 260);
    }
}

// Scan and classification per file at 100k, 1M and 3M files, the sizes in turns within each run,
// so that the growth per file is measured in one group; the 3M scan beside the raw scanners; and
// the window's steps at 3M, where the file system has room for a 3M directory to compare against.
void ThreeMillionRows(const std::string& base, int runs, int windowRuns) {
    constexpr std::size_t kSizes[] = {100000, 1000000, 3000000};
    constexpr std::size_t kLast = std::size(kSizes) - 1;
    const unsigned nThreads = platform::UsableCores();
    std::vector<std::string> dirs, compared;
    std::string sNoCompared;  // why the largest directory to compare against is missing
    for (const std::size_t n : kSizes) {
        std::string why;
        if (!bench::FixtureMade(base, n) && !(why = bench::NoRoomFor(base, n)).empty()) {
            SkippedRow("3M files", n, why);
            return;
        }
        dirs.push_back(bench::MakeFixture(base, n));
    }
    for (const std::size_t n : kSizes) {
        std::string why;
        if (!bench::ComparedFixtureMade(base, n) && !(why = bench::NoRoomFor(base, n)).empty()) {
            sNoCompared = why;
            break;
        }
        compared.push_back(bench::MakeComparedFixture(base, n));
    }
    std::vector<FileSetPtr> others;
    for (const std::string& dir : compared) others.push_back(ScanDirectory(dir));

    bench::RawScan(dirs[kLast]);  // warm the caches
    std::vector<double> raw1, rawN, scan[std::size(kSizes)], classify[std::size(kSizes)];
    for (int r = 0; r < runs; ++r) {
        raw1.push_back(Seconds([&] { bench::RawScan(dirs[kLast]); }));
        rawN.push_back(Seconds([&] { bench::RawScanThreads(dirs[kLast], nThreads); }));
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            FileSetPtr set;
            scan[i].push_back(Seconds([&] { set = ScanDirectory(dirs[i]); }));
            if (set->count() != kSizes[i])
                std::fprintf(stderr, "scan found %zu of %zu files\n", set->count(), kSizes[i]);
            if (i >= others.size()) continue;
            FileSet oNew = *set, oSame, oDiff;
            set.reset();
            Evidence evidence;
            classify[i].push_back(  // no stop asked
                Seconds([&] { (void)Classify(oNew, oSame, oDiff, *others[i], &evidence); }));
        }
    }
    others.clear();

    const std::size_t nLast = kSizes[kLast];
    const double scanS = Median(scan[kLast]);
    ReferenceRow("raw scan, 1 thread: getdents64 + fstatat", nLast,
                 SecondsPerFile(Median(raw1), nLast));
    ReferenceRow(RawThreadsRow(nThreads, ", the stats shared"), nLast,
                 SecondsPerFile(Median(rawN), nLast));
    RatioRow("scan into a file set", nLast, SecondsPerFile(scanS, nLast), scanS, Median(rawN),
             RawThreadsName(nThreads), 1.1);
    RatioRow("scan beside the 1-thread raw scan", nLast, SecondsPerFile(scanS, nLast), scanS,
             Median(raw1), "raw 1t", 1.2);
    // Per file, each size beside the last: 1M is the reference of the growth to 3M.
    const auto perFile = [&](const char* what, const std::vector<double>* times) {
        const auto micros = [&](std::size_t i) {
            return Median(times[i]) / static_cast<double>(kSizes[i]) * 1e6;
        };
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            if (times[i].empty()) {
                SkippedRow(what, kSizes[i], "no directory to compare against: " + sNoCompared);
                continue;
            }
            const std::string figure = Fmt("%.3f us", micros(i));
            if (i == kLast - 1)
                ReferenceRow(what, kSizes[i], figure);
            else if (i == kLast)
                RatioRow(what, kSizes[i], figure, micros(i), micros(i - 1), "1M's", 1.1);
            else
                Row(what, kSizes[i], figure, "", "", true);
        }
    };
    perFile("scan, per file", scan);
    perFile("classification, per file", classify);

    if (compared.size() == std::size(kSizes)) {
        WindowRows(dirs[kLast], compared[kLast], nLast, windowRuns, {1.2, 1.3, 1.6, true});
    } else {
        SkippedRow("the window's steps", nLast, "no directory to compare against: " + sNoCompared);
    }
}

}  // namespace

// "Include subfolders": a tree of 1M files in 10,000 folders of 100 against its backup, beside
// the raw walk of each tree on as many threads; memory per file beside the flat scan of 1M; a
// chain of 1,000 nested folders; and one folder of 1M files read as a tree.
void TreeRows(const std::string& base, int runs, int windowRuns) {
    constexpr std::size_t kFolders = 10000, kPerFolder = 100, kFiles = kFolders * kPerFolder;
    SectionRow("a tree: 1M files in 10,000 folders of 100, subfolders on");
    if (const std::string why = bench::NoRoomFor(base, 2 * kFiles);
        !why.empty() && !std::filesystem::exists(base + "/compared-tree-10000x100.done")) {
        SkippedRow("the tree's rows", kFiles, why);
        return;
    }
    const std::string tree = bench::MakeTreeFixture(base, kFolders, kPerFolder);
    const std::string backup = bench::MakeComparedTreeFixture(base, kFolders, kPerFolder);
    const std::string flat = bench::MakeFixture(base, kFiles);
    const unsigned nThreads = platform::UsableCores();
    bench::RawTreeWalk(tree, nThreads);  // warm the caches
    (void)ScanTree(tree);
    std::vector<double> walk, scan, treeBytes, flatBytes;
    for (int r = 0; r < runs; ++r) {
        walk.push_back(Seconds([&] { bench::RawTreeWalk(tree, nThreads); }));
        FileSetPtr set;
        std::size_t before = HeapInUse();
        scan.push_back(Seconds([&] { set = ScanTree(tree); }));
        treeBytes.push_back(double(HeapInUse() - before) / double(set->count()));
        if (set->count() != kFiles)
            std::fprintf(stderr, "the tree's scan found %zu of %zu files\n", set->count(), kFiles);
        set.reset();
        before = HeapInUse();
        set = ScanDirectory(flat);
        flatBytes.push_back(double(HeapInUse() - before) / double(set->count()));
    }
    ReferenceRow("raw tree walk, " + std::to_string(nThreads) + " threads", kFiles,
                 SecondsPerFile(Median(walk), kFiles));
    RatioRow("scan of the tree into a file set", kFiles, SecondsPerFile(Median(scan), kFiles),
             Median(scan), Median(walk), "walk " + std::to_string(nThreads) + "t", 1.2);
    ReferenceRow("memory per record, one folder of 1M", kFiles,
                 Fmt("%.0f bytes", Median(flatBytes)));
    RatioRow("memory per record, the tree", kFiles, Fmt("%.0f bytes", Median(treeBytes)),
             Median(treeBytes), Median(flatBytes), "flat", 1.1);
    WindowRows(tree, backup, kFiles, windowRuns, {1.2, 1.3, 1.6, true}, true);

    // Deep and wide: both read whole, neither by recursion.
    const std::string deep = bench::MakeDeepFixture(base, 1000);
    FileSetPtr deepSet;
    const double deepS = Seconds([&] { deepSet = ScanTree(deep); });
    Row("a chain of 1,000 nested folders, one file each", 1000, Fmt("%.3f s", deepS), "",
        "every file read", deepSet && deepSet->count() == 1000);
    std::vector<double> rawWide, wide;
    for (int r = 0; r < runs; ++r) {
        rawWide.push_back(Seconds([&] { bench::RawScanThreads(flat, nThreads); }));
        FileSetPtr set;
        wide.push_back(Seconds([&] { set = ScanTree(flat); }));
        if (!set || set->count() != kFiles) std::fprintf(stderr, "the wide tree lost files\n");
    }
    ReferenceRow(RawThreadsRow(nThreads, ", one folder of 1M"), kFiles,
                 SecondsPerFile(Median(rawWide), kFiles));
    RatioRow("one folder of 1M read as a tree", kFiles, SecondsPerFile(Median(wide), kFiles),
             Median(wide), Median(rawWide), RawThreadsName(nThreads), 1.3);
}

int main(int argc, char** argv) {
    platform::ReleaseFreedMemoryPromptly();  // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each run starts as a new user does, with nothing remembered, and leaves the user's own
    // settings alone; the window-steps child inherits the place.
    const QTemporaryDir settings;
    if (argc != 4) qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    if (argc == 4 && (std::string(argv[1]) == "--window-steps" ||
                      std::string(argv[1]) == "--window-steps-tree")) {
        QApplication app(argc, argv);
        return bench::WindowStepsMain(argv[2], argv[3], std::string(argv[1]) != "--window-steps");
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
    // Row by row, as each is measured, even into a pipe: a whole table takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The file actions write gigabytes per run: fewer runs keep the whole table in reasonable time.
    const int actionRuns = std::min(runs, 3);
    // Each window run reads two directories in a process of its own.
    const int windowRuns = std::min(runs, 3);
    std::printf(
        "Each figure is the median of %d runs (window steps and file actions: %d); each ratio is "
        "to the reference row above it, measured in the same group, the two taking turns. The "
        "scan may use %u threads.\n\n",
        runs, actionRuns, platform::UsableCores());
    std::printf("| %-44s | %9s | %-18s | %-16s | %-18s | %-4s |\n", "what", "files", "figure",
                "ratio", "target", "");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(11, '-').c_str(),
                std::string(20, '-').c_str(), std::string(18, '-').c_str(),
                std::string(20, '-').c_str(), std::string(6, '-').c_str());

    FileSetPtr oneMillion;
    ScanRows(bench::MakeFixture(base, 100000), 100000, runs, 1.2, true);
    ScanRows(bench::MakeFixture(base, 1000000), 1000000, runs, 1.1, true, &oneMillion);

    if (want("classification")) {
        // As the window does it: the original's own keyed set against a real scan of another
        // directory (its own listing order and identities), every match kept as evidence; beside
        // the single-thread raw scan of the original, in turns.
        const std::string original = bench::MakeFixture(base, 1000000);
        const std::string compared = bench::MakeComparedFixture(base, 1000000);
        const FileSetPtr other = ScanDirectory(compared);
        std::vector<double> raw, times;
        for (int r = 0; r < runs; ++r) {
            raw.push_back(Seconds([&] { bench::RawScan(original); }));
            FileSet oNew = *oneMillion, oSame, oDiff;
            Evidence evidence;
            // No stop is asked: each comparison applies.
            times.push_back(
                Seconds([&] { (void)Classify(oNew, oSame, oDiff, *other, &evidence); }));
        }
        const double t = Median(times);
        ReferenceRow("raw scan, 1 thread, of the original", 1000000, Fmt("%.3f s", Median(raw)));
        RatioRow("classification: 1M against a scanned 1M", oneMillion->count(), Fmt("%.3f s", t),
                 t, Median(raw), "raw 1t", 0.25);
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
    oneMillion.reset();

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
        // The window's own steps on 1M files against another 1M, each run in a fresh process so
        // that its peak memory is its own.
        WindowRows(bench::MakeFixture(base, 1000000), bench::MakeComparedFixture(base, 1000000),
                   1000000, windowRuns, {1.2, 1.3, 1.6, true});
    }

    if (want("3m")) ThreeMillionRows(base, runs, windowRuns);

    if (want("two-cores")) {
        // The same scans and window steps as the process would run them on a machine of two
        // cores: every thread limited to two processors, which the window's process inherits.
        const bench::CoresLimit twoCores(2);
        SectionRow("on two cores:");
        if (!twoCores.ok() || platform::UsableCores() != 2) {
            SkippedRow("two cores", 0, "cannot limit this process to two processors");
        } else {
            ScanRows(bench::MakeFixture(base, 100000), 100000, runs, 1.2, false);
            ScanRows(bench::MakeFixture(base, 1000000), 1000000, runs, 1.2, false);
            WindowRows(bench::MakeFixture(base, 1000000), bench::MakeComparedFixture(base, 1000000),
                       1000000, windowRuns, {1.2, 1.2, 1.2, false});
        }
    }

    if (want("tree")) TreeRows(base, runs, windowRuns);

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
            ReferenceRow("raw scan, 1 thread: slow share, 1 ms a stat", kSlowFiles,
                         Fmt("%.3f s", slow.rawSeconds));
            RatioRow("scan of the slow share", kSlowFiles, Fmt("%.3f s", slow.scanSeconds),
                     slow.scanSeconds, slow.rawSeconds, "raw 1t", 0.5);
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
            {"cp -p, then syncfs of the target: 100 KB", "Copy: files of 100 KB", 10000,
             &bench::CopySmallFiles, "cp+syncfs", 1.5},
            {"cp -p, then syncfs of the target: 50 MB", "Copy: files of 50 MB", 20,
             &bench::CopyLargeFiles, "cp+syncfs", 1.2},
            {"mv: small files, one file system", "Move: small files, one file system", 10000,
             &bench::MoveSmallFiles, "mv", 3.0},
            {"rm -rf: empty files", "Delete (New class): empty files", 100000,
             &bench::DeleteManyFiles, "rm", 1.05},
        };
        for (const ActionRow& row : rows) {
            const bench::ActionTiming t = row.measure(base, actionRuns);
            ReferenceRow(row.baselineWhat, row.files, Fmt("%.3f s", t.baseline));
            RatioRow(row.oursWhat, row.files, Fmt("%.3f s", t.ours), t.ours, t.baseline, row.unit,
                     row.limit);
        }
    }

    if (want("content-check")) {
        // The byte-for-byte check of a Delete of Same files, beside cmp on the same pairs (each cmp
        // a process of its own, as when a user runs it per file) and beside reading both files of
        // each pair without comparing anything: the floor.
        const auto check = bench::MeasureContentCheck(base, 10000, 100 * 1024, actionRuns);
        if (!check.bAllEqual) std::fprintf(stderr, "a true copy compared as different\n");
        ReferenceRow("read + memcmp of each pair, in one process", check.nPairs,
                     Fmt("%.3f s", check.referenceSeconds));
        RatioRow("content check: pairs of 100 KB", check.nPairs, Fmt("%.3f s", check.ourSeconds),
                 check.ourSeconds, check.referenceSeconds, "read+cmp", 0);
        RatioRow("Delete of Same, content check: 100 KB", check.nPairs,
                 Fmt("%.3f s", check.deleteSeconds), check.deleteSeconds, check.referenceSeconds,
                 "read+cmp", 0);
        // For information: the same work as a user's script of one cmp per pair does it, whose
        // time is mostly the starting of processes.
        Row("cmp -s, one process per pair", check.nPairs, Fmt("%.3f s", check.cmpSeconds),
            Fmt("%.2fx read+cmp", check.cmpSeconds / check.referenceSeconds), "", true);
    }
    return 0;
}
