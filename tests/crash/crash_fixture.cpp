// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/crash/crash_fixture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace pairsift::crash {
namespace {

// Turns an action, a file count and a seed into file names, lengths and bytes, using generators
// that start from fixed values. Layout draws the lengths in a set order, and Content fills a
// length with bytes that depend on the tag alone, not on the seed. The name table serves both
// directions, from command line to Action and back.
constexpr std::array<std::pair<Action, const char*>, 7> kNames{{
    {Action::Copy, "copy"},
    {Action::CopyAcross, "copy-across"},
    {Action::Move, "move"},
    {Action::MoveAcross, "move-across"},
    {Action::Delete, "delete"},
    {Action::DeleteAcross, "delete-across"},
    {Action::SaveList, "save-list"},
}};

std::uint64_t Hash(std::string_view s) {
    // The hash is written out because std::hash need not give the same value in another execution,
    // and run and check are separate ones. The cast keeps bytes above 127 from being
    // sign-extended.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

}  // namespace

std::optional<Action> ActionNamed(std::string_view sName) {
    for (const auto& [eAction, sKnown] : kNames)
        if (sName == sKnown) return eAction;
    return std::nullopt;
}

const char* NameOf(Action eAction) {
    for (const auto& [eKnown, sName] : kNames)
        if (eKnown == eAction) return sName;
    return "?";
}

bool UsesTwoVolumes(Action eAction) {
    return eAction == Action::CopyAcross || eAction == Action::MoveAcross ||
           eAction == Action::DeleteAcross;
}

std::vector<FileSpec> Layout(Action eAction, unsigned nFiles, unsigned nSeed) {
    // Mixes in the enumerator's value, so actions differ under one seed: seed 1 gives 31 for Copy
    // and 33 for Move. Reordering the enum changes the lengths.
    std::mt19937 random(nSeed * 31u + static_cast<unsigned>(eAction));
    // 64 KiB to 1 MiB, not a whole number of blocks: a short file shows as another length.
    std::uniform_int_distribution<std::size_t> size(64 * 1024, 1024 * 1024);
    std::vector<FileSpec> files;
    if (eAction == Action::SaveList) {
        files.push_back({"new.txt", size(random), 0});
        // Braced initializers are evaluated left to right, so the new length is drawn before the
        // old one. nFiles plays no part for lists.
        files.push_back({"old.txt", size(random), size(random)});
        return files;
    }
    for (unsigned i = 0; i < nFiles; ++i) {
        char sName[32];
        std::snprintf(sName, sizeof sName, "f%02u.bin", i);
        FileSpec oFile{sName, size(random), 0};
        // With 7 files this picks f02.bin and f05.bin. The extra draw for oldSize is at least 64
        // KiB, so it cannot be mistaken for 0, which means no old file.
        const bool bTakenInTarget =
            eAction != Action::Delete && eAction != Action::DeleteAcross && i % 3 == 2;
        if (bTakenInTarget) oFile.oldSize = size(random);
        files.push_back(oFile);
    }
    return files;
}

std::string Content(const std::string& sTag, std::size_t nSize) {
    std::mt19937_64 random(Hash(sTag));
    std::string s(nSize, '\0');
    for (std::size_t i = 0; i < nSize; i += 8) {
        const std::uint64_t word = random();
        // The last word is cut to fit: at 65537 bytes the final round copies one byte.
        std::memcpy(s.data() + i, &word, std::min<std::size_t>(8, nSize - i));
    }
    return s;
}

// Originals and their copies in the Delete actions both use this tag, which makes them identical.
std::string NewTag(const FileSpec& oFile) {
    return oFile.name + "/new";
}

std::string OldTag(const FileSpec& oFile) {
    return oFile.name + "/old";
}

std::string SentinelName(unsigned nGeneration) {
    return ".sentinel-" + std::to_string(nGeneration);
}

}  // namespace pairsift::crash
