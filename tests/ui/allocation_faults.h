// SPDX-License-Identifier: GPL-3.0-or-later
// Makes memory run out on purpose, once, for the window tests: the test program replaces the
// global operator new (allocation_faults.cpp), so the product is unchanged and throws the very
// std::bad_alloc it would throw on a full machine.
#pragma once

#include <cstddef>

namespace pairsift::testing {

// What the armed allocation throws: memory running out, or a fault of the program (a length
// beyond what a container can hold), which no handler may mistake for the first.
enum class Failure { OutOfMemory, LengthError };

// The next allocation through operator new of at least nBytes throws std::bad_alloc (or
// std::length_error); later ones succeed again. A size well above what the toolkit's event
// handling asks for singles out the product's own large buffers (a list of thousands of names).
void FailNextAllocationOfAtLeast(std::size_t nBytes, Failure eFailure = Failure::OutOfMemory);

// Whether an armed failure has not happened yet; disarms it.
bool DisarmAllocationFailure();

}  // namespace pairsift::testing
