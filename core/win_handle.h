// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Windows only: owns one kernel handle and closes it when it goes.

#include <windows.h>

#include <string>
#include <utility>

#include "core/sys_calls.h"

namespace pairsift::win {

class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

    // Gives the handle up to the caller, who closes it.
    [[nodiscard]] HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

    // Closes now; false with GetLastError() set when the system reported a failure.
    [[nodiscard]] bool closeChecked() {
        if (!*this) return true;
        return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0;
    }

  private:
    void reset() {
        if (*this) CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE));
    }
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Opens what a long-form path leads to, links followed, to read its attributes, length and
// identity only: no data is read, so an offline or cloud file is not fetched. Directories open too.
// An invalid handle with GetLastError() set on failure.
inline UniqueHandle OpenForAttributes(const std::wstring& sLongPath) {
    return UniqueHandle(
        sys::calls().CreateFileW(sLongPath.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace pairsift::win
