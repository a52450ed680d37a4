// SPDX-License-Identifier: GPL-3.0-or-later
// The program that crash_states.sh drives: runs one action on mounted volumes and stops at each
// system call that decides what a power cut leaves; later checks each state the harness took.
//
//   crash_driver run ACTION FILES SEED ROOT [ROOT2]
//   crash_driver check ACTION FILES SEED ROOT:SENTINEL [ROOT2:SENTINEL2]
//       exit 0: the state holds; 1: violations (one line each on stdout); 3: discarded (a flush
//       from outside the action reached the state)
//   crash_driver probe ROOT
//   crash_driver check-probe unflushed|flushed ROOT
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tests/crash/crash_check.h"
#include "tests/crash/crash_run.h"

using namespace pairsift::crash;

namespace {

int Usage() {
    std::cerr << "usage: crash_driver run ACTION FILES SEED ROOT [ROOT2]\n"
                 "       crash_driver check ACTION FILES SEED ROOT:SENTINEL [ROOT2:SENTINEL2]\n"
                 "       crash_driver probe ROOT\n"
                 "       crash_driver check-probe unflushed|flushed ROOT\n"
                 "ACTION: copy, copy-across, move, move-across, delete, delete-across,\n"
                 "        save-list\n";
    return 2;
}

int Main(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "probe") return RunProbe(args[1]);
    if (args.size() == 3 && args[0] == "check-probe") {
        const std::string sWrong = CheckProbe(args[2], args[1] == "flushed");
        if (sWrong.empty()) return 0;
        std::cout << sWrong << "\n";
        return 1;
    }
    if (args.size() < 5 || (args[0] != "run" && args[0] != "check")) return Usage();
    const std::optional<Action> eAction = ActionNamed(args[1]);
    if (!eAction) return Usage();
    const unsigned nFiles = static_cast<unsigned>(std::stoul(args[2]));
    const unsigned nSeed = static_cast<unsigned>(std::stoul(args[3]));
    const std::size_t nVolumes = UsesTwoVolumes(*eAction) ? 2 : 1;
    if (args.size() != 4 + nVolumes) return Usage();

    std::vector<std::string> roots, sentinels;
    for (std::size_t i = 4; i < args.size(); ++i) {
        if (args[0] == "run") {
            roots.push_back(args[i]);
            continue;
        }
        const std::size_t nColon = args[i].rfind(':');
        if (nColon == std::string::npos) return Usage();
        roots.push_back(args[i].substr(0, nColon));
        sentinels.push_back(args[i].substr(nColon + 1));
    }
    if (args[0] == "run") return RunAction(*eAction, nFiles, nSeed, roots);

    const StateCheck state = CheckState(*eAction, nFiles, nSeed, roots, sentinels);
    if (state.discarded) return 3;
    for (const Violation& v : state.violations)
        std::cout << v.file << ": found " << v.found << "; expected " << v.expected << "\n";
    return state.violations.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "crash_driver: " << e.what() << "\n";
        return 2;
    }
}
