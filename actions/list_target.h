// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the list-file writer (list_file.cpp, written once) needs to know of the platform beyond
// PendingFile: what a list's name leads to now, and the writing in place of a device. POSIX in
// list_target_posix.cpp, Windows in list_target_win.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pairsift::list_target {

struct Look {
    enum class Kind {
        Free,       // no file has the name
        File,       // a file (or a link), which the list replaces
        Directory,  // a directory, which it cannot replace
        Device,     // a device or a pipe, written to in place, never replaced
    };
    Kind kind = Kind::Free;
    bool readOnly = false;              // a file this process may not write
    std::optional<std::uint32_t> keep;  // what the list takes over from it (PendingFile::keep)
};

// What strFile leads to. False with ec set when the name cannot be looked at.
[[nodiscard]] bool LookAt(const std::string& strFile, Look& look, std::error_code& ec);

// The directory a new file of the name strFile goes into.
std::string DirectoryOf(const std::string& strFile);

// The characters that end a directory's part of a name.
std::string_view Separators();

// Writes all of strData to the device strFile. Opening does not wait for a pipe's reader.
[[nodiscard]] bool WriteInPlace(const std::string& strFile, std::string_view strData,
                                std::error_code& ec);

}  // namespace pairsift::list_target
