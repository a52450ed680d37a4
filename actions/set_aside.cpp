// SPDX-License-Identifier: GPL-3.0-or-later
// The aside areas, for every platform: the platform gives only the primitives of aside_dir.h and
// process_owner.h.
#include "actions/set_aside.h"

#include <optional>

#include "actions/action_error.h"
#include "actions/aside_dir.h"
#include "actions/process_owner.h"
#include "core/fix_path.h"
#include "core/platform.h"

namespace pairsift {
namespace {

constexpr const char* kArea = ".pairsift-aside";

[[noreturn]] void Fail(const std::string& sPath, std::error_code ec) {
    throw FileActionError(FileOperation::Delete, sPath, ec);
}

std::string Join(const std::string& sDir, const std::string& sName) {
    return sDir + platform::kSeparator + sName;
}

// The directory sDir that files are set aside from, or throws.
AsideDir OpenBase(const std::string& sDir) {
    std::string sPath = FixPath(sDir);
    if (sPath.size() > 1 && sPath.back() == platform::kSeparator) sPath.pop_back();
    AsideDir dir;
    if (std::error_code ec = OpenBaseDir(sPath, dir)) Fail(sPath, ec);
    return dir;
}

AsideDir OpenOwn(const AsideDir& parent, const std::string& sName, AreaUse eUse, bool bHidden) {
    AsideDir dir;
    if (std::error_code ec = OpenOwnDir(parent, sName, eUse, bHidden, dir))
        Fail(Join(parent.path(), sName), ec);
    return dir;
}

// The process an area's directory is named after: "PID-START" (its id and start time), or the
// older "PID" alone (start then empty). pid 0 when the name is neither.
struct AreaOwner {
    ProcessId pid = 0;
    std::optional<unsigned long long> start;
};

AreaOwner OwnerOf(const std::string& sName) {
    const auto number = [](const std::string& s, std::size_t nMax) {
        return !s.empty() && s.size() <= nMax && s.find_first_not_of("0123456789") == s.npos;
    };
    const std::size_t nDash = sName.find('-');
    const std::string sPid = sName.substr(0, nDash);
    if (!number(sPid, 10) || std::stoull(sPid) > 0xFFFFFFFFull) return {};
    AreaOwner owner{static_cast<ProcessId>(std::stoull(sPid)), std::nullopt};
    if (nDash != std::string::npos) {
        const std::string sStart = sName.substr(nDash + 1);
        if (!number(sStart, 19)) return {};
        owner.start = std::stoull(sStart);
    }
    return owner;
}

// Whether the process that made an area may still be at work in it. Where the area is proven the
// user's own, a process that this user may not reach is not its maker. An old name tells no start
// time: a process under that id counts only when it started before the area last changed, and
// where its start cannot be read it cannot be judged, so its area is recovered.
bool MakerMayRun(const AreaOwner& owner, const AsideDir& area) {
    if (owner.pid == ThisProcess().pid) return false;  // an earlier Delete of this very process
    switch (LookUpProcess(owner.pid)) {
        case ProcessLook::None:
            return false;
        case ProcessLook::Hidden:
            if (kAsideOwnershipProven) return false;
            break;
        case ProcessLook::Running:
            break;
    }
    if (owner.start) {
        const unsigned long long nStart = StartTimeOf(owner.pid);
        return nStart == 0 || nStart == *owner.start;
    }
    std::int64_t nChanged = 0;
    if (std::error_code ec = ModifiedAtNs(area, nChanged)) Fail(area.path(), ec);
    const std::optional<std::int64_t> started = StartedAtNs(owner.pid);
    // Two seconds for the boot time's rounding and the clock's steps.
    return started && *started <= nChanged + 2'000'000'000;
}

std::vector<std::string> Names(const AsideDir& dir) {
    std::vector<std::string> names;
    if (std::error_code ec = NamesIn(dir, names)) Fail(dir.path(), ec);
    return names;
}

}  // namespace

AsideArea::AsideArea(const std::string& sDir)
    : dir_(FixPath(sDir)),
      own_(std::to_string(ThisProcess().pid) + "-" + std::to_string(ThisProcess().start)) {}

AsideArea::~AsideArea() {
    // Not empty means something is still aside; it was reported, and recovery will find it.
    if (ownDir_ && !RemoveDirIfEmpty(area_, own_)) return;
    if (area_) (void)RemoveDirIfEmpty(base_, kArea);  // another process's area may be in it
}

std::string AsideArea::AsidePath(const std::string& sName) const {
    return dir_ + kArea + platform::kSeparator + own_ + platform::kSeparator + sName;
}

void AsideArea::Open() {
    if (ownDir_) return;
    if (!base_) base_ = OpenBase(dir_);
    // Another process's recovery may remove the empty area between our mkdir and open: try again.
    for (int attempt = 0;; ++attempt) {
        try {
            area_ = OpenOwn(base_, kArea, AreaUse::Make, /*bHidden=*/true);
            ownDir_ = OpenOwn(area_, own_, AreaUse::Make, /*bHidden=*/false);
            return;
        } catch (const FileActionError& e) {
            if (attempt == 2 || e.code() != std::errc::no_such_file_or_directory) throw;
        }
    }
}

bool AsideArea::SetAside(const std::string& sName) {
    // The area is made for the file, and the file is what the user looks for: every failure is
    // told of the file.
    const auto refused = [&](std::error_code ec) {
        if (IsNoRoom(ec)) return false;
        throw FileActionError(FileOperation::Delete, dir_ + sName, ec);
    };
    try {
        Open();
    } catch (const FileActionError& e) {
        return refused(e.code());
    }
    if (std::error_code ec = RenameNoReplace(base_, sName, ownDir_, sName)) return refused(ec);
    return true;
}

bool AsideArea::PutBack(const std::string& sName) {
    const std::error_code ec = RenameNoReplace(ownDir_, sName, base_, sName);
    if (!ec) return true;
    if (ec == std::errc::file_exists) return false;
    Fail(AsidePath(sName), ec);
}

void AsideArea::Remove(const std::string& sName) {
    if (std::error_code ec = RemoveFileIn(ownDir_, sName.c_str())) Fail(dir_ + sName, ec);
}

void RecoverSetAside(const std::string& sDir, ActionReport& oReport) {
    const std::string sBase = FixPath(sDir);
    const AsideDir base = OpenBase(sDir);
    const AsideDir area = OpenOwn(base, kArea, AreaUse::Find, true);
    if (!area) return;
    for (const std::string& sPid : Names(area)) {
        const AreaOwner owner = OwnerOf(sPid);
        if (owner.pid == 0) continue;
        const AsideDir own = OpenOwn(area, sPid, AreaUse::Find, false);
        if (!own || MakerMayRun(owner, own)) continue;
        // The user learns of every file found: it was hidden since that Delete was interrupted.
        for (const std::string& sName : Names(own)) {
            const std::error_code ec = RenameNoReplace(own, sName, base, sName);
            if (!ec) {
                oReport.kept.push_back({sBase + sName, KeepReason::PutBack});
                continue;
            }
            if (ec != std::errc::file_exists) Fail(Join(own.path(), sName), ec);
            oReport.kept.push_back({Join(own.path(), sName), KeepReason::LeftAside});
        }
        (void)RemoveDirIfEmpty(area, sPid);  // stays while a file is still there
    }
    (void)RemoveDirIfEmpty(base, kArea);  // stays while another process's area is there
}

}  // namespace pairsift
