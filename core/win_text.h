// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows only: the one place where the program's UTF-8 path strings meet the system's UTF-16, and
// where Win32 error numbers become std::error_code. Every other file keeps paths as std::string.
//
// The strings hold WTF-8: UTF-8, where a lone surrogate (a name NTFS allows but Unicode does not)
// is written as its own three bytes, so every name the system lists survives the round trip.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace pairsift::win {

// WTF-8 to UTF-16. A byte that starts no valid sequence becomes U+FFFD.
std::wstring Widen(std::string_view sText);

// UTF-16 to WTF-8; lone surrogates are kept.
std::string Narrow(std::wstring_view sText);

// The path in the system's long form ("\\?\C:\dir\name", "\\?\UNC\server\share\name"), made
// absolute against the working directory with '.', '..' and '/' resolved first, so that a path of
// any length reaches the file system. Throws std::system_error when the path cannot be resolved.
std::wstring LongPath(const std::string& sPath);

// Appends code point c to out in UTF-8; a surrogate is written as its own three bytes (WTF-8).
void AppendUtf8(std::string& out, std::uint32_t c);

// Decodes one code point of strict UTF-8 at s[i], advancing i past it, or returns -1 and advances
// by one byte when no valid sequence starts there. With bSurrogates an encoded surrogate (WTF-8)
// counts as valid.
std::int32_t NextCodePoint(std::string_view s, std::size_t& i, bool bSurrogates);

// A Win32 error number as an error code whose message is the system's own text, and which compares
// equal to the std::errc condition of the same meaning (ERROR_FILE_NOT_FOUND to
// no_such_file_or_directory, ERROR_ACCESS_DENIED to permission_denied, ...).
const std::error_category& Win32Category();
[[nodiscard]] std::error_code Win32Error(unsigned long nError);
[[nodiscard]] std::error_code LastError();  // of GetLastError()

}  // namespace pairsift::win
