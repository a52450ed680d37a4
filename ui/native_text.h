// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program keeps paths as std::string in the platform's own bytes: whatever the file system
// holds on POSIX, UTF-8 (WTF-8) on Windows. Every conversion ui/ makes between them, Qt's text and
// std::filesystem goes through these, so a name reads the same in every list, message and tooltip;
// on Windows none of them goes through the ANSI code page. Bytes that are not valid UTF-8 read
// as U+FFFD.

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pairsift {

// A path or name as the user reads it.
QString ShownText(std::string_view sNative);

// The path the user typed or Qt gave, in the program's bytes; on Windows with '\' separators.
std::string NativeText(const QString& sText);

// The same path as std::filesystem sees it, and back.
std::filesystem::path PathOf(const std::string& sNative);
std::string NativeOf(const std::filesystem::path& path);

// The reason of a failure as the user reads it.
QString ReasonText(const std::error_code& ec);

}  // namespace pairsift
