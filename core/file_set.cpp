// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_set.h"

#include <functional>
#include <stdexcept>

#include "core/case_fold.h"

namespace pairsift {

namespace {

constexpr std::uint64_t kFree = 0;

std::uint64_t PackSlot(std::size_t index, std::uint32_t hash) {
    return (static_cast<std::uint64_t>(index + 1) << 32) | hash;
}
std::size_t SlotIndex(std::uint64_t slot) {
    return static_cast<std::size_t>(slot >> 32) - 1;
}
std::uint32_t SlotHash(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot);
}

}  // namespace

std::uint64_t FileSet::hashOf(std::string_view sFolded) const {
    return std::hash<std::string_view>{}(sFolded);
}

std::string_view FileSet::keyAt(std::size_t index) const {
    if (!otherKeys_.empty() && otherKeys_[index]) return *otherKeys_[index];
    return items_[index]->FileName;
}

std::size_t FileSet::findSlot(std::string_view sFolded, std::uint32_t nHash) const {
    if (slots_.empty()) return std::string::npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = nHash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == kFree) return std::string::npos;
        if (SlotHash(slot) != nHash) continue;
        FoldNameInto(keyAt(SlotIndex(slot)), scratch_);
        if (scratch_ == sFolded) return s;
    }
}

void FileSet::insertSlot(std::uint64_t nSlot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = SlotHash(nSlot) & mask;
    while (slots_[s] != kFree) s = (s + 1) & mask;
    slots_[s] = nSlot;
}

void FileSet::reserve(std::size_t n, bool bKeyed) {
    items_.reserve(n);
    if (!bKeyed) return;
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    while (n * 2 > size) size *= 2;
    if (size == slots_.size()) return;
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(size, kFree);
    for (std::uint64_t slot : old)
        if (slot != kFree) insertSlot(slot);
}

void FileSet::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, kFree);
    for (std::uint64_t slot : old)
        if (slot != kFree) insertSlot(slot);
}

bool FileSet::append(Record oFile, std::optional<std::string_view> sKey) {
    if (!sKey) {
        items_.push_back(std::move(oFile));
        if (!otherKeys_.empty()) otherKeys_.emplace_back();
        return true;
    }
    std::string sFolded = FoldName(*sKey);
    const auto nHash = static_cast<std::uint32_t>(hashOf(sFolded));
    if (findSlot(sFolded, nHash) != std::string::npos) return false;

    const bool bNameKey = oFile && *sKey == oFile->FileName;
    const bool bOtherKeys = !bNameKey || !otherKeys_.empty();
    if (bOtherKeys) otherKeys_.resize(items_.size());
    if ((keyed_ + 1) * 2 > slots_.size()) grow();
    items_.push_back(std::move(oFile));
    if (bOtherKeys) {
        otherKeys_.emplace_back();
        if (!bNameKey) otherKeys_.back() = std::string(*sKey);
    }
    insertSlot(PackSlot(items_.size() - 1, nHash));
    ++keyed_;
    return true;
}

bool FileSet::containsKey(std::string_view sKey) const {
    const std::string sFolded = FoldName(sKey);
    return findSlot(sFolded, static_cast<std::uint32_t>(hashOf(sFolded))) != std::string::npos;
}

const FileSet::Record& FileSet::item(std::size_t nPosition) const {
    if (nPosition < 1 || nPosition > items_.size())
        throw std::out_of_range("file set position " + std::to_string(nPosition) + " outside 1.." +
                                std::to_string(items_.size()));
    return items_[nPosition - 1];
}

void FileSet::remove(std::size_t nPosition) {
    item(nPosition);  // range check
    std::vector<char> bRemoved(items_.size(), 0);
    bRemoved[nPosition - 1] = 1;
    removeMarked(bRemoved);
}

void FileSet::removeMarked(const std::vector<char>& bRemoved) {
    if (bRemoved.size() != items_.size())
        throw std::invalid_argument("removal marks do not match the file set's count");
    std::size_t nKept = 0;
    for (const char b : bRemoved) nKept += b ? 0 : 1;
    if (nKept == items_.size()) return;

    // Everything that allocates comes first, so that a failure leaves the set as it was; the new
    // vectors are sized for what is kept, so removed records give their room back.
    std::vector<Record> items;
    items.reserve(nKept);
    std::vector<std::optional<std::string>> otherKeys;
    if (!otherKeys_.empty()) otherKeys.reserve(nKept);
    std::vector<std::size_t> newIndex;  // new index of each kept record; npos for removed ones
    std::vector<std::uint64_t> slots;
    if (keyed_ != 0) {
        newIndex.assign(items_.size(), std::string::npos);
        std::size_t size = 16;
        while (nKept * 2 > size) size *= 2;
        slots.assign(size, kFree);
    }

    // From here on nothing allocates.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (bRemoved[i]) continue;
        if (keyed_ != 0) newIndex[i] = items.size();
        items.push_back(std::move(items_[i]));
        if (!otherKeys_.empty()) otherKeys.push_back(std::move(otherKeys_[i]));
    }
    items_.swap(items);
    otherKeys_.swap(otherKeys);
    if (keyed_ == 0) return;

    // Rebuild the key table from the stored hashes: no key is folded again.
    slots_.swap(slots);
    keyed_ = 0;
    for (const std::uint64_t slot : slots) {
        if (slot == kFree) continue;
        const std::size_t index = newIndex[SlotIndex(slot)];
        if (index == std::string::npos) continue;
        insertSlot(PackSlot(index, SlotHash(slot)));
        ++keyed_;
    }
}

}  // namespace pairsift
