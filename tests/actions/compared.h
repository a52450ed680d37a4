// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The classes and the evidence of a comparison made from real scans, as the window makes them,
// and the kept files of a report by path: what the Delete tests start from and look at.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "actions/action_report.h"
#include "core/classify.h"
#include "core/scan.h"

namespace pairsift::testing {

struct Compared {
    FileSetPtr oNew, oSame = FileSet::create(), oDiff = FileSet::create();
    Evidence evidence;
};

// sOrig compared against each of sOthers in turn.
inline Compared Compare(const std::string& sOrig, std::initializer_list<std::string> sOthers) {
    Compared c;
    c.oNew = ScanDirectory(sOrig);
    for (const std::string& sOther : sOthers)
        EXPECT_TRUE(Classify(*c.oNew, *c.oSame, *c.oDiff, *ScanDirectory(sOther), &c.evidence));
    return c;
}

inline std::map<std::string, KeepReason> Kept(const ActionReport& report) {
    std::map<std::string, KeepReason> out;
    for (const KeptFile& k : report.kept) out[k.path] = k.reason;
    return out;
}

}  // namespace pairsift::testing
