# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAIRSIFT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAIRSIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAIRSIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PAIRSIFT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PAIRSIFT_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PAIRSIFT_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come only from the mingw sysroot and the prefixes given in CMAKE_PREFIX_PATH;
# programs (moc, rcc, the host Qt tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PAIRSIFT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
