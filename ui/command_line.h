// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's command line:
//     pairsift [-r] [ORIGINAL [OTHER ...]]                the window, starting from these
//     pairsift --list new|same|different [-0] [-r] ORIGINAL [OTHER ...]   no window: one class
// -r (--subfolders) reads each directory's whole tree, matching files by their path below it.
//     pairsift --help | --version
// Paths are taken as the system gave them (bytes on POSIX, UTF-16 turned into UTF-8 on Windows),
// so every name a file system can hold reaches the scan unchanged.

#include <iosfwd>
#include <string>
#include <vector>

namespace pairsift {

// Sets the application's name, version, organisation and desktop file name, which --version, the
// settings and the desktop's matching of the window to its menu entry use. Needs no application
// object.
void SetApplicationIdentity();

struct CommandLine {
    enum class Mode { Window, List, Exit };
    enum class ListClass { New, Same, Different };
    Mode mode = Mode::Window;
    int exitStatus = 0;  // Mode::Exit: what the program returns (help and version printed, or a
                         // usage error reported on standard error)
    std::vector<std::string> directories;  // the original first, then those to compare against
    ListClass listClass = ListClass::New;
    bool nulTerminated = false;  // -0: each path ends with a NUL instead of the list file's CR LF
    bool subfolders = false;     // -r: whole trees, as "Include subfolders" reads them
};

// Whether the command line asks for something that needs no window (help, version, a list): it is
// then read before any application object exists, so that no display is needed, and Qt's own
// window options are not taken. Otherwise the application object takes those first.
[[nodiscard]] bool NeedsNoWindow(int argc, char* argv[]);

// Reads the command line. --help and --version print to standard output, a usage error (an
// unknown option, a class that is none of the three, --list without a directory) prints a message
// and the usage to standard error; both give Mode::Exit.
[[nodiscard]] CommandLine ParseCommandLine(int argc, char* argv[]);

// Mode::List: reads the original directory and classifies it against each other one in order, as
// the window does, then writes the full paths of the chosen class to out, in the class's order,
// each as the list file holds it (or ending with NUL). A directory that cannot be read is named on
// err with the system's reason. With subfolders, each folder of a tree that was not read is named
// on err too, and the rest is listed. Returns the exit status: 0 on success, 1 when a directory
// could not be read (nothing is written to out then).
[[nodiscard]] int RunList(const CommandLine& oLine, std::ostream& out, std::ostream& err);

// Whether the directory sPath can be read; otherwise sReason says why, in the system's words.
[[nodiscard]] bool CanReadDirectory(const std::string& sPath, std::string& sReason);

}  // namespace pairsift
