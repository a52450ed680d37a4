// SPDX-License-Identifier: GPL-3.0-or-later
#include "actions/dead_temporaries.h"

#include <cinttypes>
#include <cstdio>

namespace pairsift {
namespace {

// Ties each temporary file to the process that writes it by way of its name, and clears a
// directory of those whose process is gone. The clean-up lists names by prefix, parses each back
// into its owner, and tries a removal only when that owner is not alive. Writing and parsing share
// one format, so a change to either must be made in both.
constexpr std::string_view kPrefix = ".pairsift-";
constexpr std::string_view kSuffix = ".tmp";

}  // namespace

std::string TemporaryName(const ProcessOwner& owner, std::uint64_t nRandom) {
    char sName[96];
    std::snprintf(sName, sizeof sName, "%s%08" PRIx32 "-%d-%llu-%016llx%s", kPrefix.data(),
                  owner.host, static_cast<int>(owner.pid), owner.start,
                  static_cast<unsigned long long>(nRandom), kSuffix.data());
    return sName;
}

bool ParseTemporaryName(std::string_view sName, ProcessOwner& owner) {
    if (sName.substr(0, kPrefix.size()) != kPrefix ||
        sName.size() <= kPrefix.size() + kSuffix.size() ||
        sName.substr(sName.size() - kSuffix.size()) != kSuffix) {
        return false;
    }
    const std::string sMiddle(
        sName.substr(kPrefix.size(), sName.size() - kPrefix.size() - kSuffix.size()));
    unsigned int nHost = 0;
    int nPid = 0;
    unsigned long long nStart = 0, nRandom = 0;
    int nUsed = 0;
    // Four fields alone do not suffice: %n must also reach the end, which refuses trailing text.
    // "0000002a-17-5-00ff" gives host 42, pid 17, start 5 and nUsed 18, its full length.
    if (std::sscanf(sMiddle.c_str(), "%8x-%d-%llu-%16llx%n", &nHost, &nPid, &nStart, &nRandom,
                    &nUsed) != 4 ||
        nUsed != static_cast<int>(sMiddle.size()) || nPid <= 0) {
        return false;
    }
    owner = {nHost, static_cast<ProcessId>(nPid), nStart};
    return true;
}

std::size_t RemoveDeadTemporaries(const std::string& sDir) {
    std::size_t nRemoved = 0;
    (void)temporaries::ForEachName(sDir, kPrefix, [&](const std::string& sName) {
        ProcessOwner owner;
        if (!ParseTemporaryName(sName, owner) || IsAlive(owner)) return;
        if (temporaries::RemoveUnheld(sDir, sName)) ++nRemoved;
    });
    return nRemoved;
}

}  // namespace pairsift
