// SPDX-License-Identifier: GPL-3.0-or-later
// Makes chosen system calls of core/sys_calls.h fail for the life of one object, the way a failing
// disk or a full file system would, and puts the real ones back afterwards. For example
//     SysCallFaults faults;
//     faults.FailAfter<&sys::Calls::getdents64>(3, EIO);  // three reads, then an I/O error
//     faults.FailAfter<&sys::Calls::write>(0, ENOSPC); // every write finds the disk full
//     faults.FailFirst<&sys::Calls::renameat2>(2, EXDEV); // two renames refused, then real ones
// On Windows the error is a Win32 one, set as GetLastError() tells it, and a failed call returns
// FALSE, or INVALID_HANDLE_VALUE for a handle:
//     faults.FailAfter<&sys::Calls::WriteFile>(0, ERROR_DISK_FULL);
// Install faults before the code under test starts threads; the counters are atomic, so calls
// from several threads are counted correctly.
#pragma once

#include <atomic>
#include <cerrno>
#include <type_traits>

#include "core/sys_calls.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pairsift::testing {

namespace detail {

template <auto Member, typename Fn>
struct Faulty;

// One replacement per table entry: calls the real function nGood times, then fails every time.
template <auto Member, typename R, typename... Args>
struct Faulty<Member, R (*)(Args...)> {
    static inline R (*real)(Args...) = nullptr;
    static inline std::atomic<long> left{0};
    static inline int error = 0;
    static inline std::atomic<long> made{0};
    // Fail the first calls counted by left instead of those after them.
    static inline std::atomic<bool> failFirst{false};

    static R Call(Args... args) {
        made.fetch_add(1);
        if ((left.fetch_sub(1) > 0) != failFirst.load()) return real(args...);
#ifdef _WIN32
        SetLastError(static_cast<DWORD>(error));
        if constexpr (std::is_pointer_v<R>) {
            return static_cast<R>(INVALID_HANDLE_VALUE);
        } else {
            return R{};  // FALSE
        }
#else
        errno = error;
        if constexpr (std::is_pointer_v<R>) {
            return nullptr;
        } else {
            return static_cast<R>(-1);
        }
#endif
    }
};

}  // namespace detail

class SysCallFaults {
  public:
    SysCallFaults() : saved_(sys::calls()) {}
    ~SysCallFaults() { sys::calls() = saved_; }
    SysCallFaults(const SysCallFaults&) = delete;
    SysCallFaults& operator=(const SysCallFaults&) = delete;

    // The entry succeeds nGood times (calling the real function), then fails with nErrno.
    template <auto Member>
    void FailAfter(long nGood, int nErrno) {
        using Fn = std::remove_reference_t<decltype(sys::calls().*Member)>;
        using F = detail::Faulty<Member, Fn>;
        F::real = saved_.*Member;
        F::left = nGood;
        F::error = nErrno;
        F::made = 0;
        F::failFirst = false;
        sys::calls().*Member = &F::Call;
    }

    // The entry fails its first nBad calls with nErrno, then calls the real function.
    template <auto Member>
    void FailFirst(long nBad, int nErrno) {
        FailAfter<Member>(nBad, nErrno);
        using Fn = std::remove_reference_t<decltype(sys::calls().*Member)>;
        detail::Faulty<Member, Fn>::failFirst = true;
    }

    // How many calls the entry has had since FailAfter, failed ones included: lets a test count
    // what one step of an action takes, to make the next step fail.
    template <auto Member>
    long Made() const {
        using Fn = std::remove_reference_t<decltype(sys::calls().*Member)>;
        return detail::Faulty<Member, Fn>::made.load();
    }

  private:
    sys::Calls saved_;
};

}  // namespace pairsift::testing
