// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a screen reader is told about the program's windows, beyond what Qt tells by itself.
//
// - The main window is a frame (Qt calls a plain top-level widget a filler).
// - The main window's three lists and the chooser's directory tree are exposed through an
//   interface of our own, built on QAccessibleWidget: each is named, and labelled-by, the QLabel
//   whose buddy it is; each row is a child named by its text. A row is focused only while its view
//   has the keyboard focus, so that one control at a time reports focus.
// - The directory tree is a tree: each entry a tree item with its level (in its description,
//   "Level 1" for the root), the chain down to the open directory expanded, the subdirectories of
//   the open directory collapsed, and the open directory marked as such in its description.
//
// InstallAccessibility() installs the factory that makes these; it may be called any number of
// times, and every window that needs it calls it before it is shown.

#include <QString>

namespace pairsift {

void InstallAccessibility();

// What the description of the tree's entry at nDepth (0 for the root) says.
QString TreeEntryDescription(int nDepth, bool bOpen);

}  // namespace pairsift
