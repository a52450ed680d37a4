// SPDX-License-Identifier: GPL-3.0-or-later
// Real files in a fresh temporary directory per test, made and read with the wide Win32 calls
// (paths are UTF-8 strings, as in the program), and records made from them as a scan does.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/file_set.h"
#include "core/fix_path.h"
#include "core/platform.h"
#include "core/win_handle.h"
#include "core/win_text.h"

namespace pairsift::testing {

// Wine runs on the host's file system; where it cannot behave as Windows does, a row is skipped.
inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The long form, so that the fixture reaches paths of any length as the program does.
inline std::wstring W(const std::string& s) {
    return win::LongPath(s);
}

inline bool Exists(const std::string& sPath) {
    return GetFileAttributesW(W(sPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline DWORD Attributes(const std::string& sPath) {
    return GetFileAttributesW(W(sPath).c_str());
}

inline void SetAttributes(const std::string& sPath, DWORD nAttributes) {
    ASSERT_TRUE(SetFileAttributesW(W(sPath).c_str(), nAttributes)) << sPath;
}

inline void WriteFile(const std::string& sPath, const std::string& sContent) {
    win::UniqueHandle h(CreateFileW(W(sPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h) << sPath << ": " << win::LastError().message();
    DWORD n = 0;
    ASSERT_TRUE(
        ::WriteFile(h.get(), sContent.data(), static_cast<DWORD>(sContent.size()), &n, nullptr));
    ASSERT_EQ(n, sContent.size());
}

inline std::string ReadFile(const std::string& sPath) {
    win::UniqueHandle h(CreateFileW(W(sPath).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!h) return "<cannot open " + sPath + ">";
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
}

inline void MakeDirectory(const std::string& sPath) {
    ASSERT_TRUE(CreateDirectoryW(W(sPath).c_str(), nullptr)) << sPath;
}

// Every entry of a directory, hidden ones included, sorted: shows a temporary file left behind.
inline std::vector<std::string> Entries(const std::string& sDir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((W(sDir) + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view sName(data.cFileName);
        if (sName != L"." && sName != L"..") names.push_back(win::Narrow(sName));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a tree, read-only and hidden files included.
inline void RemoveTree(const std::wstring& sPath) {
    const DWORD nAttributes = GetFileAttributesW(sPath.c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(sPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(nAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((sPath + L"\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring sName = data.cFileName;
                if (sName != L"." && sName != L"..") RemoveTree(sPath + L"\\" + sName);
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        RemoveDirectoryW(sPath.c_str());
    } else if (nAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(sPath.c_str());
    } else {
        DeleteFileW(sPath.c_str());
    }
}

// A file's length set without writing it: sparse where the file system allows.
inline void MakeSparse(const std::string& sPath, std::int64_t nSize) {
    win::UniqueHandle h(CreateFileW(W(sPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h) << sPath;
    DWORD nReturned = 0;
    DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nReturned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = nSize;
    ASSERT_TRUE(SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h.get())) << win::LastError().message();
}

inline void SetWriteTime(const std::string& sPath, std::uint64_t nFileTime) {
    win::UniqueHandle h(CreateFileW(W(sPath).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h) << sPath;
    FILETIME t{static_cast<DWORD>(nFileTime), static_cast<DWORD>(nFileTime >> 32)};
    ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &t));
}

inline std::uint64_t WriteTime(const std::string& sPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(W(sPath).c_str(), GetFileExInfoStandard, &data)) << sPath;
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t sTemp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, sTemp);
        ASSERT_GT(n, 0u);
        std::mt19937_64 random{std::random_device{}()};
        for (int nTry = 0; nTry < 10 && root_.empty(); ++nTry) {
            wchar_t sName[40];
            swprintf(sName, 40, L"pairsift-win-%012llx", random() & 0xFFFFFFFFFFFFull);
            const std::wstring sDir = std::wstring(sTemp, n) + sName;
            if (CreateDirectoryW(sDir.c_str(), nullptr)) root_ = win::Narrow(sDir);
        }
        ASSERT_FALSE(root_.empty());
        if (root_.back() == '\\') root_.pop_back();
    }
    void TearDown() override { RemoveTree(W(root_)); }

    // A new directory under the test's root; returns its path without a trailing separator.
    std::string Dir(const std::string& sName) {
        const std::string sDir = root_ + "\\" + sName;
        CreateDirectoryW(W(sDir).c_str(), nullptr);
        return sDir;
    }

    std::string root_;
};

// The record a scan of sDir would make for sName: its size and identity as they are now.
inline FileSet::Record RecordOf(const std::string& sDir, const std::string& sName) {
    auto oFile = std::make_shared<clsFile>();
    oFile->FileName = sName;
    oFile->FilePath = FixPath(sDir);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(W(FixPath(sDir) + sName).c_str(), GetFileExInfoStandard, &data))
        oFile->FileSize = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    std::error_code ec;
    oFile->Identity = platform::IdentityOf(FixPath(sDir) + sName, ec) & kIdentityBits;
    return oFile;
}

inline FileSetPtr SetOf(const std::string& sDir, std::initializer_list<std::string> names) {
    FileSetPtr oSet = FileSet::create();
    for (const std::string& sName : names) EXPECT_TRUE(oSet->append(RecordOf(sDir, sName), sName));
    return oSet;
}

}  // namespace pairsift::testing
