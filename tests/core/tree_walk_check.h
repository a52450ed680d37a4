// SPDX-License-Identifier: GPL-3.0-or-later
// What a tree walk found, in forms a test compares: its directories and files as plain values,
// what a tree holds without its listing order, and its skipped directories as one line.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/tree_walk.h"

namespace pairsift::testing {

// A prefix and a number: "f" + std::to_string(n) would trip a false warning of GCC 12.
inline std::string Name(const char* prefix, long n) {
    return std::string(prefix).append(std::to_string(n));
}

struct RefFile {
    std::string name;
    std::int64_t size;
    FileIdentity identity;
    bool operator==(const RefFile&) const = default;
};
struct RefDir {
    std::string path;
    std::vector<RefFile> files;
    bool operator==(const RefDir&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RefDir& d) {
    os << "[" << d.path << ":";
    for (const RefFile& f : d.files) os << " " << f.name << "=" << f.size;
    return os << "]";
}

inline std::vector<RefDir> Flatten(const tree::TreeWalk& walk) {
    std::vector<RefDir> out;
    for (const tree::TreeDirectory& d : walk.directories) {
        RefDir dir{d.path, {}};
        for (std::size_t i = 0; i < d.files.size(); ++i)
            dir.files.push_back({std::string(d.files[i].name), d.files[i].size,
                                 d.files[i].identity});
        out.push_back(std::move(dir));
    }
    return out;
}

// Directory -> sorted file names, for stating what a tree holds without its listing order.
using Shape = std::map<std::string, std::set<std::string>>;
inline Shape ShapeOf(const std::vector<RefDir>& dirs) {
    Shape shape;
    for (const RefDir& d : dirs) {
        auto& names = shape[d.path];
        for (const RefFile& f : d.files) names.insert(f.name);
    }
    return shape;
}

inline const char* ReasonName(tree::SkipReason r) {
    switch (r) {
        case tree::SkipReason::OtherDevice: return "other-device";
        case tree::SkipReason::Repeated: return "repeated";
        case tree::SkipReason::Unreadable: return "unreadable";
        case tree::SkipReason::Vanished: return "vanished";
    }
    return "?";
}

// The skipped directories in one line: each one's path and reason.
inline std::string Skips(const tree::TreeWalk& walk) {
    std::string out;
    for (const tree::SkippedDirectory& s : walk.skipped)
        out += s.path + " " + ReasonName(s.reason) + ";";
    return out;
}

}  // namespace pairsift::testing
