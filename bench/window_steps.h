// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairsift::bench {

// What the real main window costs on two directories, measured the way a user meets it.
struct WindowSteps {
    double openSeconds = 0;     // opening the original directory in the chooser's tree
    double getDirSeconds = 0;   // Get Directory: from OK to the New list filled and laid out
    double compareSeconds = 0;  // Compare Against: from OK to the three lists refilled
    double peakBytes = 0;       // the process's peak resident memory with both directories read
    // The longest the window's thread went without handling an event during each step, from OK to
    // the lists laid out: the gap between two ticks of a 5 ms timer on that thread.
    double getDirLongestGap = 0;
    double compareLongestGap = 0;
    bool bOk = false;
};

// Runs the steps in this process: a shown frmCompare on the offscreen platform whose chooser is
// answered in code, with "Include subfolders" as bSubfolders says. Needs a QApplication. Used by the child process MeasureWindowSteps starts.
WindowSteps RunWindowSteps(const std::string& sOriginal, const std::string& sOther,
                           bool bSubfolders = false);

// Runs RunWindowSteps in a fresh child process (this program with --window-steps), so its peak
// memory is its own and not what the rest of the benchmark left behind.
WindowSteps MeasureWindowSteps(const std::string& sOriginal, const std::string& sOther,
                               bool bSubfolders = false);

// The child's side: prints the figures on stdout. Returns the process's exit code.
int WindowStepsMain(const std::string& sOriginal, const std::string& sOther, bool bSubfolders);

}  // namespace pairsift::bench
