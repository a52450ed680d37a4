// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program remembers from one run to the next: the directory last accepted in the chooser
// for each of its purposes, whether Get Directory includes subfolders, and the action and classes
// last chosen in the main window. (The Delete
// confirmation's choices are remembered only while the program runs, by the main window.)
//
// They live in one INI file, SettingsFile(): on Linux $XDG_CONFIG_HOME/Pairsift/Pairsift.ini
// (~/.config/Pairsift/Pairsift.ini by default), on Windows %LOCALAPPDATA%\Pairsift\Pairsift.ini,
// after the application's organisation and name. Each read or write opens the file afresh, so a
// change of place (as tests make) takes effect at once.
//
// A settings file that is missing, unreadable, not a plain file, or that cannot be written never
// stops the program: reading it gives the defaults, writing it gives false, and the first failure
// with a file is told once on standard error.
//
// Directories are the program's native paths (see native_text.h): stored as text where they are
// valid UTF-8, and as their exact bytes otherwise, so every name a file system holds comes back
// unchanged.

#include <QString>
#include <string>

namespace pairsift {

// What the chooser was opened for; each purpose remembers its own place.
enum class ChooserPlace {
    None,      // no purpose: nothing remembered, nothing read
    Original,  // Get Directory
    Compared,  // Compare Against
    Target,    // the target of a Move or Copy
};

// The main window's choices for its action command.
struct ActionChoices {
    int nAction = 3;  // the selected option: 0 Delete, 1 Move, 2 Copy, 3 Save List
    bool bNew = true;
    bool bDiff = false;
    bool bSame = false;
    bool operator==(const ActionChoices&) const = default;
};

// The settings file's full path; empty when the system names no configuration directory.
[[nodiscard]] QString SettingsFile();

// The directory last accepted for ePlace; empty when there is none (or for ChooserPlace::None).
// Whether it still exists is the caller's to find out.
[[nodiscard]] std::string RememberedPlace(ChooserPlace ePlace);
// Remembers sDir (an absolute native path) for ePlace; false when it could not be written.
[[nodiscard]] bool RememberPlace(ChooserPlace ePlace, const std::string& sDir);

// Whether Get Directory reads the chosen directory's whole tree ("Include subfolders"); false,
// the default, when it was never chosen or is not understood.
[[nodiscard]] bool RememberedSubfolders();
// False when it could not be written.
[[nodiscard]] bool RememberSubfolders(bool bSubfolders);

// The choices last remembered; the window's defaults for any that is missing or not understood.
[[nodiscard]] ActionChoices RememberedChoices();
// False when they could not be written.
[[nodiscard]] bool RememberChoices(const ActionChoices& oChoices);

}  // namespace pairsift
