// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of a CopySession, for every platform: the platform gives only the primitives of
// pending_copy.h.
#include <optional>

#include "actions/action_error.h"
#include "actions/pending_copy.h"
#include "actions/safe_copy.h"

namespace pairsift {
namespace {

[[noreturn]] void Fail(const PendingCopy& copy, std::error_code ec) {
    throw FileActionError(FileOperation::Copy, copy.source(), ec, copy.target());
}

}  // namespace

CopySession::CopySession(std::string sDir) : dir_(std::move(sDir)) {
    anchor_ = OpenVolumeAnchor(dir_);
}

CopySession::~CopySession() = default;

CopyResult CopySession::copy(const std::string& sSource, const std::string& sTarget,
                             const BytesCallback& onBytes) {
    pending_.push_back(PendingCopy::Write(sSource, sTarget, onBytes, *anchor_));
    return pending_.back().result();
}

bool CopySession::placedHere(const FileVersion& version) const {
    return placed_.contains(IdOf(version));
}

void CopySession::notePlaced(const FileVersion& version) {
    placed_.insert(IdOf(version));
}

void CopySession::commit(std::vector<CommittedCopy>& results) {
    if (pending_.empty()) return;
    std::vector<PendingCopy> copies = std::move(pending_);
    pending_.clear();
    // No name before the data is on disk: a name made durable by any later journal commit would
    // otherwise show an empty or partial file as if it were complete.
    if (std::error_code ec = FlushVolume(*anchor_)) Fail(copies.back(), ec);

    const std::size_t nBefore = results.size();
    std::optional<FileActionError> failure;
    for (PendingCopy& copy : copies) {
        try {
            bool bTaken = false;
            if (std::error_code ec = copy.placeIfFree(bTaken)) Fail(copy, ec);
            if (bTaken) {
                const std::optional<FileVersion> inTheWay = VersionOf(copy.target());
                // Two sources that the target's file system takes for one name: the first stays.
                if (inTheWay && placedHere(*inTheWay)) {
                    results.push_back({CommittedCopy::Outcome::NameTaken, {}});
                    continue;
                }
                // What took the name since the copy was written may be the source itself.
                if (inTheWay && IdOf(*inTheWay) == IdOf(copy.result().source))
                    Fail(copy, make_error_code(ActionErrc::SameFile));
                if (std::error_code ec = copy.replace()) Fail(copy, ec);
            }
            // Identified by the file the name now leads to; if that is not the copy (replaced
            // at once by another program), a Move finds it so and keeps the source.
            FileVersion placedAs = VersionOf(copy.target()).value_or(FileVersion{});
            if (IdOf(placedAs) != IdOf(copy.result().copy)) placedAs = FileVersion{};
            placed_.insert(IdOf(copy.result().copy));
            results.push_back({CommittedCopy::Outcome::Placed, placedAs});
        } catch (const FileActionError& e) {
            failure = e;
            break;
        }
    }
    // The names on disk too: only then is a copy done, and may a Move delete its source.
    if (std::error_code ec = FlushVolume(*anchor_)) {
        results.resize(nBefore);
        if (failure) throw *failure;
        Fail(copies.back(), ec);
    }
    if (failure) throw *failure;
}

}  // namespace pairsift
