// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows only: one file into the Recycle Bin through a shell file operation, and what the shell's
// answers mean. The shell deletes for good whatever its bin cannot hold (a file too large for it, a
// bin turned off for the drive) even when told to recycle, and asking it to warn would mean a
// dialog; so every delete it does not mean to recycle is refused, and that file stays where it is.
// trash_win.cpp gives the system's shell; tests give one that answers as they choose.

// windows.h first: the shell headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <string>
#include <system_error>

namespace pairsift::win {

// The flags every recycling operation is given: to the bin, never a dialog.
inline constexpr DWORD kRecycleFlags = FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE | FOF_NO_UI;

// The reason an HRESULT gives, as the system's error when it is one.
[[nodiscard]] std::error_code HresultError(HRESULT hr);

// Whether op takes kRecycleFlags: a shell that refuses them (Wine's answers E_NOTIMPL) cannot
// recycle at all, so no volume has a bin.
[[nodiscard]] bool TakesRecycleFlags(IFileOperation& op);

// Recycles item, the file named sPath, through op, a fresh operation. Returns when the shell says
// the file is in the bin. Throws FileActionError (operation Trash, path sPath):
//   - std::errc::file_too_large when the shell meant to delete it for good; it was not deleted;
//   - the shell's reason when the delete failed, std::errc::operation_canceled when the operation
//     was aborted, std::errc::io_error when the shell said nothing of the file; it is still there;
//   - ActionErrc::NotRecycled when the shell deleted it without putting it in the bin.
void RecycleThrough(IFileOperation& op, IShellItem& item, const std::string& sPath);

}  // namespace pairsift::win
