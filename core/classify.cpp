// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/classify.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "core/folded_index.h"

namespace pairsift {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The records of one folded name: chains, newest first, of its positions in oSame and in oNew.
// Walking a chain from its head visits the positions from the last to the first, as the
// record-by-record procedure does.
struct Group {
    std::uint32_t sameLast = kNone;
    std::uint32_t newLast = kNone;
};

bool AnotherFile(const clsFile& a, const clsFile& b) {
    return a.Identity != 0 && b.Identity != 0 && a.Identity != b.Identity;
}

}  // namespace

void Classify(FileSet& oNew, FileSet& oSame, FileSet& oDiff, const FileSet& oOther,
              OtherCopies* oOtherCopies) {
    if (oOther.empty()) return;
    const std::vector<FileSet::Record>& newRecs = oNew.records();
    const std::size_t nNew = newRecs.size();

    // oSame as it will grow during this comparison: its records, then those appended to it.
    std::vector<FileSet::Record> sameRecs(oSame.records());
    const std::size_t nSameBefore = sameRecs.size();

    // Number every folded name of Same and New; records of one name form a group.
    FoldedIndex index(nNew + nSameBefore);
    const std::vector<std::uint32_t> sameIds = index.InsertAll(
        nSameBefore, [&](std::size_t j) -> std::string_view { return sameRecs[j]->FileName; });
    const std::vector<std::uint32_t> newIds = index.InsertAll(
        nNew, [&](std::size_t i) -> std::string_view { return newRecs[i]->FileName; });
    std::vector<Group> groups(index.size());
    std::vector<std::uint32_t> newPrev(nNew);
    std::vector<std::uint32_t> samePrev(nSameBefore);
    samePrev.reserve(nSameBefore + nNew);
    for (std::size_t j = 0; j < nSameBefore; ++j) {
        Group& g = groups[sameIds[j]];
        samePrev[j] = g.sameLast;
        g.sameLast = static_cast<std::uint32_t>(j);
    }
    for (std::size_t i = 0; i < nNew; ++i) {
        Group& g = groups[newIds[i]];
        newPrev[i] = g.newLast;
        g.newLast = static_cast<std::uint32_t>(i);
    }
    const std::vector<FileSet::Record>& otherRecs = oOther.records();
    const std::vector<std::uint32_t> otherIds =
        index.FindAll(otherRecs.size(),
                      [&](std::size_t x) -> std::string_view { return otherRecs[x]->FileName; });

    std::vector<char> newRemoved(nNew, 0);
    std::vector<char> sameRemoved(nSameBefore, 0);

    for (std::size_t x = 0; x < otherRecs.size(); ++x) {
        if (otherIds[x] == FoldedIndex::kAbsent) continue;
        const FileSet::Record& X = otherRecs[x];
        Group& g = groups[otherIds[x]];

        // Same Size records met with another size move to Different Size.
        std::uint32_t after = kNone;  // the chain entry that points at j
        for (std::uint32_t j = g.sameLast; j != kNone;) {
            const std::uint32_t prev = samePrev[j];
            const FileSet::Record& S = sameRecs[j];
            if (S->FileSize != X->FileSize) {
                oDiff.append(S);
                sameRemoved[j] = 1;
                (after == kNone ? g.sameLast : samePrev[after]) = prev;
            } else {
                if (oOtherCopies && AnotherFile(*S, *X)) oOtherCopies->insert(S.get());
                after = j;
            }
            j = prev;
        }

        // New records of that name leave New: to Same Size or to Different Size.
        for (std::uint32_t i = g.newLast; i != kNone; i = newPrev[i]) {
            const FileSet::Record& N = newRecs[i];
            newRemoved[i] = 1;
            if (N->FileSize == X->FileSize) {
                const auto k = static_cast<std::uint32_t>(sameRecs.size());
                sameRecs.push_back(N);
                sameRemoved.push_back(0);
                samePrev.push_back(g.sameLast);
                g.sameLast = k;
                if (oOtherCopies && AnotherFile(*N, *X)) oOtherCopies->insert(N.get());
            } else {
                oDiff.append(N);
            }
        }
        g.newLast = kNone;
    }

    for (std::size_t k = nSameBefore; k < sameRecs.size(); ++k)
        oSame.append(std::move(sameRecs[k]));
    oSame.removeMarked(sameRemoved);
    oNew.removeMarked(newRemoved);
}

}  // namespace pairsift
