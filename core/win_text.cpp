// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/win_text.h"

#include <windows.h>

#include <vector>

namespace pairsift::win {

// Converts text between WTF-8 and UTF-16, makes long-form paths and turns Win32 error numbers into
// std::error_code values. Widen decodes through NextCodePoint, and Narrow encodes through
// AppendUtf8, which picks the sequence length from the value and does no range check. LongPath
// widens a path before the system resolves it. The error codes share one category object, whose
// messages arrive as UTF-16 and pass through Narrow.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

class Win32CategoryImpl : public std::error_category {
  public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int value) const override {
        wchar_t* text = nullptr;
        // The system allocates the buffer and writes its address into text, which is why the
        // address of the pointer is passed in place of a buffer. Inserts such as %1 stay
        // unexpanded because no arguments are supplied.
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(value),
                                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string s;
        if (n > 0 && text) s = Narrow(std::wstring_view(text, n));
        if (text) LocalFree(text);
        // The system's sentences end with a full stop and a line break; the reports add their own.
        while (!s.empty() &&
               (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) {
            s.pop_back();
        }
        return s.empty() ? "Windows error " + std::to_string(value) : s;
    }

    // Comparing a code with a std::errc value goes through this mapping: ERROR_SHARING_VIOLATION
    // equals device_or_resource_busy. An unlisted number keeps its value in this category and so
    // equals no std::errc value.
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (value) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_DRIVE:
            case ERROR_BAD_NETPATH:
            case ERROR_BAD_PATHNAME:
                return std::errc::no_such_file_or_directory;
            case ERROR_ACCESS_DENIED:
            case ERROR_WRITE_PROTECT:
                return std::errc::permission_denied;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return std::errc::device_or_resource_busy;
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return std::errc::file_exists;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return std::errc::no_space_on_device;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                return std::errc::not_enough_memory;
            case ERROR_INVALID_NAME:
            case ERROR_INVALID_PARAMETER:
            case ERROR_FILENAME_EXCED_RANGE:
                return std::errc::invalid_argument;
            case ERROR_DIRECTORY:
                return std::errc::not_a_directory;
            case ERROR_DIR_NOT_EMPTY:
                return std::errc::directory_not_empty;
            case ERROR_NOT_SAME_DEVICE:
                return std::errc::cross_device_link;
            case ERROR_NOT_SUPPORTED:
            case ERROR_INVALID_FUNCTION:
                return std::errc::not_supported;
            case ERROR_OPERATION_ABORTED:
            case ERROR_CANCELLED:
                return std::errc::operation_canceled;
            default:
                return {value, *this};
        }
    }
};

}  // namespace

// Needs i < s.size(), since the first byte is read unchecked. The lead byte sets the count of
// further bytes, the first payload bits and the smallest value that length may hold. E2 82 AC
// starts with c = 2, becomes 0x82, then 0x20AC, and i moves by 3.
std::int32_t NextCodePoint(std::string_view s, std::size_t& i, bool bSurrogates) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int nMore = 0;
    std::uint32_t c = 0, nMin = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        nMore = 1, c = b0 & 0x1F, nMin = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        nMore = 2, c = b0 & 0x0F, nMin = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        nMore = 3, c = b0 & 0x07, nMin = 0x10000;
    } else {
        ++i;
        return -1;
    }
    if (i + nMore >= s.size()) {  // cut off by the end
        ++i;
        return -1;
    }
    for (int k = 1; k <= nMore; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded
            // afresh: E2 41 42 gives -1, then 'A', then 'B'.
            ++i;
            return -1;
        }
        c = (c << 6) | (b & 0x3F);
    }
    const bool bSurrogate = c >= 0xD800 && c <= 0xDFFF;
    // E0 80 AF decodes to 0x2F, below 0x800, and is refused as overlong; F4 90 80 80 gives
    // 0x110000, past the last code point.
    if (c < nMin || c > 0x10FFFF || (bSurrogate && !bSurrogates)) {
        ++i;
        return -1;
    }
    i += 1 + nMore;
    return static_cast<std::int32_t>(c);
}

std::wstring Widen(std::string_view sText) {
    std::wstring out;
    out.reserve(sText.size());
    for (std::size_t i = 0; i < sText.size();) {
        // Encoded surrogates are accepted here so that a lone one written by Narrow returns as the
        // same unit.
        std::int32_t c = NextCodePoint(sText, i, true);
        if (c < 0) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

std::string Narrow(std::wstring_view sText) {
    std::string out;
    out.reserve(sText.size());
    for (std::size_t i = 0; i < sText.size(); ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(sText[i]);
        // A high surrogate joins only with a low one right after it: D83D DE00 becomes 0x1F600,
        // and the extra step of i keeps the low half from being written again.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < sText.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(sText[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);  // a lone surrogate is written as its own three bytes
    }
    return out;
}

std::wstring LongPath(const std::string& sPath) {
    const std::wstring sWide = Widen(sPath);
    if (sWide.rfind(L"\\\\?\\", 0) == 0) return sWide;  // already in the long form
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetFullPathNameW(sWide.c_str(), static_cast<DWORD>(buffer.size()),
                                         buffer.data(), nullptr);
        if (n == 0) throw std::system_error(LastError(), sPath);
        // On success n excludes the terminator and is below the buffer size. Otherwise it is the
        // size needed with the terminator, so the next round succeeds unless the path has grown
        // meanwhile.
        if (n < buffer.size()) {
            const std::wstring_view sFull(buffer.data(), n);
            if (sFull.rfind(L"\\\\.\\", 0) == 0) return std::wstring(sFull);  // a device
            if (sFull.rfind(L"\\\\", 0) == 0)
                return L"\\\\?\\UNC\\" + std::wstring(sFull.substr(2));
            return L"\\\\?\\" + std::wstring(sFull);
        }
        buffer.resize(n);
    }
}

const std::error_category& Win32Category() {
    // Categories compare by address, so the codes made here must all refer to this one object.
    static const Win32CategoryImpl kCategory;
    return kCategory;
}

std::error_code Win32Error(unsigned long nError) {
    return {static_cast<int>(nError), Win32Category()};
}

// Call it straight after the failing call, before another one overwrites the thread's error
// number.
std::error_code LastError() {
    return Win32Error(GetLastError());
}

}  // namespace pairsift::win
