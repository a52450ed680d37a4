# SPDX-License-Identifier: GPL-3.0-or-later
# Sanitizer builds. Every translation unit must be instrumented alike (ThreadSanitizer reports
# false races otherwise), so these flags are global rather than per target.
if(PAIRSIFT_ASAN AND PAIRSIFT_TSAN)
    message(FATAL_ERROR "PAIRSIFT_ASAN and PAIRSIFT_TSAN cannot be combined")
endif()

# The environment the tests run in; empty for a normal build.
set(PAIRSIFT_SANITIZER_ENV "")
if(PAIRSIFT_ASAN)
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${flags})
    add_link_options(${flags})
    # GCC's flow analysis under the sanitizers' instrumentation takes std::stop_source's own
    # constructor for a use of an uninitialised object; the plain build keeps the warning.
    add_compile_options(-Wno-maybe-uninitialized)
    # The only suppression is for a leak inside the system's D-Bus library, which Qt loads.
    set(PAIRSIFT_SANITIZER_ENV
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
elseif(PAIRSIFT_TSAN)
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
    add_compile_options(${flags})
    add_link_options(${flags})
    set(PAIRSIFT_SANITIZER_ENV "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()
