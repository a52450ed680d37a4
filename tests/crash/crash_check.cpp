// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/crash/crash_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "tests/crash/crash_run.h"

namespace pairsift::crash {
namespace {

namespace fs = std::filesystem;

// Rebuilds what an action started from and compares a mounted crash state against it, name by
// name. CheckState first rules out states whose sentinel bytes are on disk, then walks the same
// Layout the run used and tests each name against the byte versions it may hold. Holds decides,
// while Described and Expected only put the mismatch into words. Violations collect in the
// StateCheck and the walk carries on past them, so one bad file does not hide the next. CheckProbe
// applies the same comparison to the probe's single file.
std::optional<std::string> Read(const std::string& sPath) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link, like a directory or a missing
    // name, counts as absent. With the error code passed in, a missing name gives a status here
    // instead of an exception.
    if (!fs::is_regular_file(fs::symlink_status(sPath, ec))) return std::nullopt;
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One version a name may hold.
struct Version {
    const char* what;  // "the old file", "the source's bytes"
    std::string bytes;
};

// What a name held, in words: absent, one of the versions, or how it differs from them.
std::string Described(const std::optional<std::string>& found, const std::vector<Version>& known) {
    if (!found) return "absent";
    const std::string sSize = std::to_string(found->size()) + " bytes";
    for (const Version& v : known)
        if (*found == v.bytes) return sSize + ", " + v.what;
    // Has to come before the all-zero test: find_first_not_of also returns npos for an empty
    // string, which would then read "0 bytes, all zero".
    if (found->empty()) return sSize;
    if (found->find_first_not_of('\0') == std::string::npos) return sSize + ", all zero";
    std::string s = sSize + ", none of the expected";
    for (const Version& v : known) {
        // Ends as the length of the common prefix. A count equal to found's own size means a
        // cut-off version; a smaller one marks the first differing byte. If 4096 bytes are found
        // and all match the start of a 70000-byte old file, the text says "the old file (70000
        // bytes) up to byte 4096".
        std::size_t i = 0;
        while (i < found->size() && i < v.bytes.size() && (*found)[i] == v.bytes[i]) ++i;
        s += "; " + std::string(v.what) + " (" + std::to_string(v.bytes.size()) +
             " bytes) up to byte " + std::to_string(i);
    }
    return s;
}

std::string Expected(const std::vector<Version>& allowed, bool bAbsentAllowed) {
    // Starting with "absent" or nothing lets the loop place " or " only between entries: with
    // absence allowed and one source of 70000 bytes, the result is "absent or the source's bytes
    // (70000 bytes)".
    std::string s = bAbsentAllowed ? "absent" : "";
    for (const Version& v : allowed) {
        if (!s.empty()) s += " or ";
        s += std::string(v.what) + " (" + std::to_string(v.bytes.size()) + " bytes)";
    }
    return s;
}

bool Holds(const std::optional<std::string>& found, const std::vector<Version>& allowed,
           bool bAbsentAllowed) {
    // A missing name is judged by the flag alone; an empty file is present and has to match a
    // version like any other content.
    if (!found) return bAbsentAllowed;
    for (const Version& v : allowed)
        if (*found == v.bytes) return true;
    return false;
}

// Appends to the caller's vector through a reference, so that vector has to outlive the checker.
class Checker {
  public:
    explicit Checker(std::vector<Violation>& out) : out_(out) {}

    // The name must hold one of the allowed versions (or be absent where that is allowed).
    // Returns whether it holds the first one.
    bool Name(const std::string& sRoot, const std::string& sFile,
              const std::vector<Version>& allowed, bool bAbsentAllowed) {
        const std::optional<std::string> found = Read(sRoot + "/" + sFile);
        if (!Holds(found, allowed, bAbsentAllowed))
            out_.push_back({sFile, Described(found, allowed), Expected(allowed, bAbsentAllowed)});
        // Order in allowed matters: callers put the new bytes first, so true means the new version
        // is in place, while false covers an old file, a violation and an absent name alike.
        return found && !allowed.empty() && *found == allowed.front().bytes;
    }

    // For violations that involve two names, which Name cannot judge on its own.
    void Add(Violation v) { out_.push_back(std::move(v)); }

  private:
    std::vector<Violation>& out_;
};

// Whether some file under sDir (at any name: a Delete sets a file aside before it removes it)
// holds sBytes.
bool AnywhereUnder(const std::string& sDir, const std::string& sBytes) {
    // A directory that cannot be opened, or an error while advancing, ends the search with false,
    // so the caller goes on to demand a whole copy. Sizes are compared before contents, which
    // spares reading files that cannot match.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(sDir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_regular_file(ec) &&
            static_cast<std::size_t>(it->file_size(ec)) == sBytes.size() &&
            Read(it->path().native()) == sBytes) {
            return true;
        }
    }
    return false;
}

}  // namespace

StateCheck CheckState(Action eAction, unsigned nFiles, unsigned nSeed,
                      const std::vector<std::string>& roots,
                      const std::vector<std::string>& sentinels) {
    StateCheck result;
    // Pairs each root with its sentinel up to the shorter list. One sentinel with its full bytes
    // on disk is enough to discard the state, even if the other volume's is not there.
    for (std::size_t i = 0; i < roots.size() && i < sentinels.size(); ++i) {
        if (Read(roots[i] + "/" + sentinels[i]) == Content(sentinels[i], kSentinelSize))
            result.discarded = true;
    }
    // Leaves before any file is compared, so a discarded state carries no violations.
    if (result.discarded) return result;

    Checker check(result.violations);
    const std::string& sA = roots.front();
    // The target side is the second root for the two-volume actions and the first root otherwise;
    // at() throws if the second one is missing.
    const std::string& sT = UsesTwoVolumes(eAction) ? roots.at(1) : sA;
    for (const FileSpec& f : Layout(eAction, nFiles, nSeed)) {
        const Version source{"the source's bytes", Content(NewTag(f), f.size)};
        switch (eAction) {
            case Action::Copy:
            case Action::CopyAcross:
            case Action::Move:
            case Action::MoveAcross: {
                // The target's name: absent, the old file, or the whole new one; never an old file
                // lost, never a part of the new one.
                std::vector<Version> allowed{source};
                // Added after the source so that allowed.front() stays the new version, which
                // bInTarget below depends on.
                if (f.oldSize) allowed.push_back({"the old file", Content(OldTag(f), f.oldSize)});
                const std::string sTarget = std::string(kTarget) + "/" + f.name;
                const bool bInTarget = check.Name(sT, sTarget, allowed, f.oldSize == 0);
                const std::string sSource = std::string(kSource) + "/" + f.name;
                if (eAction == Action::Copy || eAction == Action::CopyAcross) {
                    // A copy never gives up its source, so absence is a violation here. For a move
                    // the source may be absent, but only if the target already holds the new
                    // bytes.
                    check.Name(sA, sSource, {source}, false);
                } else if (!check.Name(sA, sSource, {source}, true) && !bInTarget) {
                    // False from Name can also mean wrong bytes, which Name has already reported.
                    // Reading again singles out the absent case, so one fault is not listed twice.
                    const auto found = Read(sA + "/" + sSource);
                    if (!found)
                        check.Add({sSource, "absent, and " + sTarget + " does not hold its bytes",
                                   "the source's bytes in " + sSource + " or in " + sTarget});
                }
                break;
            }
            case Action::Delete:
            case Action::DeleteAcross: {
                // A Same file may go only when its copy is whole.
                const std::string sOrig = std::string(kOrig) + "/" + f.name;
                const std::string sCopy = std::string(kCopies) + "/" + f.name;
                const auto original = Read(sA + "/" + sOrig);
                // Three outcomes: a changed original is a violation at once; an intact one needs
                // nothing more; a missing one is first looked for under other names in orig, and
                // only if it is nowhere there must the copy be whole.
                if (original && *original != source.bytes) {
                    check.Add({sOrig, Described(original, {source}), Expected({source}, true)});
                } else if (!original && !AnywhereUnder(sA + "/" + kOrig, source.bytes)) {
                    const auto copy = Read(sT + "/" + sCopy);
                    // An empty optional compares unequal to a string, so a missing copy fails here
                    // just as a damaged one does.
                    if (copy != source.bytes)
                        check.Add({sOrig,
                                   "it gone, and its copy " + sCopy + (copy ? " holding " : " ") +
                                       Described(copy, {{"whole", source.bytes}}),
                                   "it kept, or its copy whole (" +
                                       std::to_string(source.bytes.size()) + " bytes)"});
                }
                break;
            }
            case Action::SaveList: {
                // The name must hold a complete list, new or old. Absence is allowed only where
                // oldSize is 0, as for new.txt.
                std::vector<Version> allowed{{"the new list", source.bytes}};
                if (f.oldSize) allowed.push_back({"the old list", Content(OldTag(f), f.oldSize)});
                check.Name(sA, std::string(kLists) + "/" + f.name, allowed, f.oldSize == 0);
                break;
            }
        }
    }
    return result;
}

std::string CheckProbe(const std::string& sRoot, bool bFlushed) {
    const std::optional<std::string> found = Read(sRoot + "/" + kProbeName);
    const Version probe{"the probe's bytes", Content(kProbeName, kProbeSize)};
    if (bFlushed) {
        // A missing file fails too, since an empty optional never equals the probe's bytes.
        return found == probe.bytes
                   ? ""
                   : "a flushed file is not on disk: " + Described(found, {probe}) +
                         " (a copy of the backing file does not show what the disk held)";
    }
    // The name may reach the disk ahead of its data, so an empty file is as good as none. Even a
    // part of the data counts as written back.
    if (!found || found->empty()) return "";
    return "a file written without a flush reached the disk before any flush: " +
           Described(found, {probe}) + " (the kernel still writes back on its own)";
}

}  // namespace pairsift::crash
