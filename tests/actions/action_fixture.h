// SPDX-License-Identifier: GPL-3.0-or-later
// Real files in a fresh temporary directory per test, and records made from them as a scan does.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/file_set.h"
#include "core/fix_path.h"
#include "core/platform.h"
#include "tests/temp_dir.h"

namespace pairsift::testing {

namespace fs = std::filesystem;

inline void WriteFile(const std::string& sPath, const std::string& sContent) {
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out << sContent;
    ASSERT_TRUE(out.good()) << sPath;
}

inline std::string ReadFile(const std::string& sPath) {
    std::ifstream in(sPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of a directory, hidden ones included, sorted: shows a temporary file left behind.
inline std::vector<std::string> Entries(const std::string& sDir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sDir)) {
        names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The record a scan of sDir would make for sName: its size and identity as they are now.
inline FileSet::Record RecordOf(const std::string& sDir, const std::string& sName) {
    auto oFile = std::make_shared<clsFile>();
    oFile->FileName = sName;
    oFile->FilePath = FixPath(sDir);
    struct stat st {};
    if (::stat((FixPath(sDir) + sName).c_str(), &st) == 0) oFile->FileSize = st.st_size;
    std::error_code ec;
    oFile->Identity = platform::IdentityOf(FixPath(sDir) + sName, ec);
    return oFile;
}

inline FileSetPtr SetOf(const std::string& sDir, std::initializer_list<std::string> names) {
    FileSetPtr oSet = FileSet::create();
    for (const std::string& sName : names) oSet->append(RecordOf(sDir, sName), sName);
    return oSet;
}

}  // namespace pairsift::testing
