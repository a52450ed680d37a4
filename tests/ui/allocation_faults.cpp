// SPDX-License-Identifier: GPL-3.0-or-later
// The replaceable global allocation functions, with one failure that a test can arm. The plain and
// array forms and their deletes are replaced together, so that every block goes back the way it
// came (malloc and free), as the sanitizers check.
#include "tests/ui/allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace pairsift::testing {
namespace {

std::atomic<std::size_t> gFailAtLeast{0};  // 0: nothing armed
std::atomic<Failure> gFailure{Failure::OutOfMemory};

void* Allocate(std::size_t n) {
    std::size_t armed = gFailAtLeast.load(std::memory_order_relaxed);
    if (armed != 0 && n >= armed && gFailAtLeast.compare_exchange_strong(armed, 0)) {
        if (gFailure == Failure::LengthError) throw std::length_error("vector::_M_realloc_insert");
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void FailNextAllocationOfAtLeast(std::size_t nBytes, Failure eFailure) {
    gFailure = eFailure;
    gFailAtLeast = nBytes;
}

bool DisarmAllocationFailure() {
    return gFailAtLeast.exchange(0) != 0;
}

}  // namespace pairsift::testing

void* operator new(std::size_t n) {
    return pairsift::testing::Allocate(n);
}
void* operator new[](std::size_t n) {
    return pairsift::testing::Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return pairsift::testing::Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return pairsift::testing::Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
