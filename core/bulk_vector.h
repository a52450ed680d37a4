// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A std::vector whose growth leaves new elements of a trivial type unwritten (default-initialised,
// as `new T` does), for tables of millions of entries that several threads then fill at once.
// Clearing such a table first on one thread costs more than the filling: every page's first touch
// then runs on that thread, where threads writing their own ranges share it. A vector made with
// a value (BulkVector<T>(n, v), assign) still holds that value everywhere.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace pairsift {

template <typename T>
class UnclearedAllocator : public std::allocator<T> {
  public:
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() noexcept = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}  // NOLINT: as std::allocator

    // What resize(n) makes: nothing written.
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const UnclearedAllocator<T>&, const UnclearedAllocator<U>&) noexcept {
    return true;
}

template <typename T>
using BulkVector = std::vector<T, UnclearedAllocator<T>>;

}  // namespace pairsift
