# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening a Debian package is expected to have. Left out of the sanitizer builds, where the
# fortified C library calls would hide what the sanitizers look for. Debian's compiler makes
# position-independent executables already.
if(NOT PAIRSIFT_ASAN AND NOT PAIRSIFT_TSAN)
    add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    if(MINGW)
        # The guard and the checked calls live in libssp, which the driver links when told; the PE
        # linker has no -z options and makes relocatable, no-execute-data programs by itself.
        add_link_options(-fstack-protector-strong)
    else()
        add_link_options(LINKER:-z,relro LINKER:-z,now)
    endif()
endif()
