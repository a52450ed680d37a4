// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory of real files for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pairsift::testing {

class TempDir {
  public:
    TempDir() {
        std::string sTemplate =
            (std::filesystem::temp_directory_path() / "pairsift-test-XXXXXX").native();
        if (::mkdtemp(sTemplate.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + sTemplate);
        path_ = sTemplate;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's path, without a trailing separator.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& sName) const { return path_ + "/" + sName; }

    // A new directory under this one (parents made as needed); returns its path.
    std::string Dir(const std::string& sName) const {
        const std::string sDir = *this / sName;
        std::filesystem::create_directories(sDir);
        return sDir;
    }

  private:
    std::string path_;
};

// The same directory as a GoogleTest fixture: root_ is the test's own directory.
class TempDirTest : public ::testing::Test {
  protected:
    std::string Dir(const std::string& sName) const { return temp_.Dir(sName); }

    TempDir temp_;
    const std::string root_ = temp_.path();
};

}  // namespace pairsift::testing
