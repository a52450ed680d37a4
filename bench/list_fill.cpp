// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/list_fill.h"

#include <QCoreApplication>
#include <QListView>
#include <chrono>
#include <cstdio>
#include <random>

#include "bench/measure.h"
#include "core/comparison.h"
#include "core/file_set.h"
#include "ui/frm_compare.h"

namespace pairsift {

namespace {

// Names like a photo or document directory's: a word, a date-like number, a counter, an
// extension; 20 to 30 characters, mixed case, shuffled so the sort has real work to do.
FileSetPtr MakeSet(std::size_t n, std::size_t nFirst, std::mt19937_64& rng,
                   const SharedText& sDir) {
    static const char* const kWords[] = {"IMG",     "holiday", "Report", "scan",
                                         "invoice", "Backup",  "draft",  "Screenshot"};
    static const char* const kExts[] = {".jpg", ".pdf", ".txt", ".docx", ".png"};
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = nFirst + i;
    std::shuffle(order.begin(), order.end(), rng);

    auto oSet = FileSet::create();
    oSet->reserve(n);
    char buf[64];
    for (std::size_t id : order) {
        const char* word = kWords[id % std::size(kWords)];
        const char* ext = kExts[(id / 7) % std::size(kExts)];
        const int pad = static_cast<int>(rng() % 6);
        std::snprintf(buf, sizeof buf, "%s_%08zu_%0*d%s", word, id, pad + 1, pad, ext);
        auto oFile = std::make_shared<clsFile>();
        oFile->FileName = buf;
        oFile->FileSize = static_cast<std::int64_t>(id);
        oFile->FilePath = sDir;
        (void)oSet->append(std::move(oFile));  // without a key: always appended
    }
    return oSet;
}

// The window's state with these three classes, made as the window makes it: the original's
// records started from, then refined by a directory that holds the Same names at their sizes and
// the Different names at other sizes.
Comparison ComparisonOf(const FileSetPtr& oNew, const FileSetPtr& oSame, const FileSetPtr& oDiff) {
    auto oAll = FileSet::create();
    auto oOther = FileSet::create();
    oAll->reserve(oNew->count() + oSame->count() + oDiff->count(), true);
    oOther->reserve(oSame->count() + oDiff->count(), true);
    for (const FileSetPtr& oClass : {oNew, oSame, oDiff}) {
        for (std::size_t i = 1; i <= oClass->count(); ++i) {
            const FileSet::Record oFile = oClass->item(i);
            (void)oAll->append(oFile, oFile->FileName);  // the classes' names are distinct
            if (oClass == oNew) continue;
            auto oMatch = std::make_shared<clsFile>(*oFile);
            if (oClass == oDiff) oMatch->FileSize += 1;
            (void)oOther->append(std::move(oMatch), oFile->FileName);  // as are these
        }
    }
    Comparison comparison;
    comparison.Start(std::move(oAll));
    comparison.Refine(*oOther);
    return comparison;
}

ListFillResult MeasureFill(const FileSetPtr& oNew, const FileSetPtr& oSame, const FileSetPtr& oDiff,
                           std::size_t nNames) {
    frmCompare frm;
    frm.show();
    QCoreApplication::processEvents();
    Comparison comparison = ComparisonOf(oNew, oSame, oDiff);

    const std::size_t heapBefore = bench::HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    frm.oComparison = std::move(comparison);
    frm.RefreshLists();
    // Include what the views do before the lists appear: their layout and first paint.
    for (QListView* lst : {frm.lstnew, frm.lstSame, frm.lstDiff}) lst->doItemsLayout();
    QCoreApplication::processEvents();
    const auto stop = std::chrono::steady_clock::now();
    const std::size_t heapAfter = bench::HeapInUse();

    const double n = nNames == 0 ? 1.0 : static_cast<double>(nNames);
    const std::chrono::duration<double, std::micro> elapsed = stop - start;
    const double bytes = heapAfter > heapBefore ? static_cast<double>(heapAfter - heapBefore) : 0.0;
    return {elapsed.count() / n, bytes / n};
}

}  // namespace

ListFillResult MeasureListFill(std::size_t nNames) {
    std::mt19937_64 rng(20240601);
    const SharedText sDir("/data/photos/");
    const std::size_t nThird = nNames / 3;
    FileSetPtr oNew = MakeSet(nNames - 2 * nThird, 0, rng, sDir);
    FileSetPtr oSame = MakeSet(nThird, nNames, rng, sDir);
    FileSetPtr oDiff = MakeSet(nThird, 2 * nNames, rng, sDir);
    return MeasureFill(oNew, oSame, oDiff, nNames);
}

ListFillResult MeasureNewListFill(const FileSetPtr& oScanned) {
    return MeasureFill(oScanned, FileSet::create(), FileSet::create(), oScanned->count());
}

}  // namespace pairsift
