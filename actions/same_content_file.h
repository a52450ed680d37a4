// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The primitive CompareContents (same_content.h) is written over, once in same_content.cpp: one
// file open for reading. POSIX in same_content_posix.cpp, Windows in same_content_win.cpp; both
// read through the fault table (sys_calls.h).

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

#include "actions/file_version.h"

namespace pairsift {

class ComparedFile {
  public:
    ComparedFile();
    ComparedFile(ComparedFile&&) noexcept;
    ComparedFile& operator=(ComparedFile&&) noexcept;
    ~ComparedFile();

    // Opens the file sPath leads to (links followed), for reading while others may go on reading,
    // writing and (on Windows) renaming or deleting it. ActionErrc::NotRegular for a directory or
    // (POSIX) a device or pipe; the system's reason when it cannot be opened.
    [[nodiscard]] std::error_code open(const std::string& sPath);

    const FileVersion& version() const;  // as it was opened

    // Reads up to nMax bytes at p from its position; nRead 0 at its end.
    [[nodiscard]] std::error_code read(char* p, std::size_t nMax, std::size_t& nRead);

  private:
    struct Native;  // the platform's open file
    std::unique_ptr<Native> native_;
};

}  // namespace pairsift
