// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a PendingCopy that every platform shares, over PendingFile.
#include "actions/pending_copy.h"

namespace pairsift {

// Holds a finished hidden copy with its source, target and result in one heap block, and hands the
// naming to the PendingFile inside. That block is the only state, so a moved-from PendingCopy has
// none and its accessors must not be called.
PendingCopy::PendingCopy(PendingFile temp, const std::string& sSource, const std::string& sTarget,
                         const CopyResult& result)
    : impl_(new Impl{std::move(temp), sSource, sTarget, result}) {}
PendingCopy::PendingCopy(PendingCopy&&) noexcept = default;
PendingCopy& PendingCopy::operator=(PendingCopy&&) noexcept = default;
PendingCopy::~PendingCopy() = default;

const std::string& PendingCopy::source() const {
    return impl_->source;
}
const std::string& PendingCopy::target() const {
    return impl_->target;
}
const CopyResult& PendingCopy::result() const {
    return impl_->result;
}

// A failure comes back as the code, a taken name through bTaken; callers need both.
std::error_code PendingCopy::placeIfFree(bool& bTaken) {
    std::error_code ec;
    if (!impl_->temp.placeIfFree(impl_->target, bTaken, ec)) return ec;
    return {};
}

std::error_code PendingCopy::replace() {
    std::error_code ec;
    // Asks for no flush before the replace; getting the data to disk is left to other steps, such
    // as FlushVolume.
    if (!impl_->temp.place(impl_->target, /*bFlushBeforeReplace=*/false, ec)) return ec;
    return {};
}

}  // namespace pairsift
