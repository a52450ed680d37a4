// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/crash/crash_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "actions/action_error.h"
#include "actions/copy_files.h"
#include "actions/delete_files.h"
#include "actions/list_file.h"
#include "core/classify.h"
#include "core/fix_path.h"
#include "core/platform.h"
#include "core/scan.h"
#include "tests/crash/crash_stops.h"

namespace pairsift::crash {
namespace {

// Lays out the files an action needs, flushes them, runs the action under CrashStops and takes
// further states once it has returned. The order carries the meaning: the fixture is synced before
// the volumes are set up, and copies for a Delete are written after that sync so they stay
// unflushed. System call failures in the helpers throw through Fail, while unmet expectations are
// printed by Expect and end in exit code 1. RunProbe does the same for one file, before and after
// an fsync.
[[noreturn]] void Fail(const std::string& sWhat) {
    throw std::system_error(errno, std::generic_category(), sWhat);
}

// Owns one descriptor and closes it on every way out, including a throw from Fail. Copying is
// disabled so that it is closed once. A negative value may be held, which lets callers test get()
// after construction.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Without a flush, and with the plain calls, not the table's: the fixture is no step of the action.
void WriteFile(const std::string& sPath, const std::string& sData) {
    const Fd fd(::open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("create " + sPath);
    for (std::size_t nDone = 0; nDone < sData.size();) {
        // write may take fewer bytes than asked, so the loop continues from what was accepted.
        // Empty data skips the loop and leaves an empty file.
        const ssize_t n = ::write(fd.get(), sData.data() + nDone, sData.size() - nDone);
        if (n < 0) Fail("write " + sPath);
        nDone += static_cast<std::size_t>(n);
    }
}

void MakeDir(const std::string& sPath) {
    // A name that already exists is accepted, so a directory left in place does not stop the run.
    if (::mkdir(sPath.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + sPath);
}

// Flushes the whole file system that holds sRoot, not just that directory.
void SyncVolume(const std::string& sRoot) {
    const Fd fd(::open(sRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0) Fail("syncfs " + sRoot);
}

// The record a scan would make of sDir/sName.
FileSet::Record RecordOf(const std::string& sDir, const std::string& sName) {
    auto oFile = std::make_shared<clsFile>();
    oFile->FileName = sName;
    oFile->FilePath = FixPath(sDir);
    struct stat st {};
    // Path and name are joined without a slash, so this relies on FixPath ending its result with
    // one.
    if (::stat((FixPath(sDir) + sName).c_str(), &st) != 0) Fail("stat " + sName);
    oFile->FileSize = st.st_size;
    std::error_code ec;
    oFile->Identity = platform::IdentityOf(FixPath(sDir) + sName, ec) & kIdentityBits;
    return oFile;
}

// Hands the condition back, so callers can report and combine the result in one expression.
bool Expect(bool bGood, const std::string& sWhat) {
    if (!bGood) std::cerr << "crash_driver: " << sWhat << "\n";
    return bGood;
}

}  // namespace

int RunAction(Action eAction, unsigned nFiles, unsigned nSeed,
              const std::vector<std::string>& roots) {
    const std::vector<FileSpec> files = Layout(eAction, nFiles, nSeed);
    const std::string& sA = roots.front();
    const std::string& sT = UsesTwoVolumes(eAction) ? roots.at(1) : sA;

    // The fixture, on disk before the action starts.
    FileSetPtr oSet = FileSet::create();
    const bool bDelete = eAction == Action::Delete || eAction == Action::DeleteAcross;
    if (bDelete) {
        MakeDir(sA + "/" + kOrig);
        MakeDir(sT + "/" + kCopies);
        // Only the originals are written here. Writing the copies now would let the sync below
        // flush them, and the Delete would no longer meet unflushed copies.
        for (const FileSpec& f : files)
            WriteFile(sA + "/" + kOrig + "/" + f.name, Content(NewTag(f), f.size));
    } else if (eAction == Action::SaveList) {
        MakeDir(sA + "/" + kLists);
        for (const FileSpec& f : files)
            if (f.oldSize)
                WriteFile(sA + "/" + kLists + "/" + f.name, Content(OldTag(f), f.oldSize));
    } else {
        MakeDir(sA + "/" + kSource);
        MakeDir(sT + "/" + kTarget);
        for (const FileSpec& f : files) {
            WriteFile(sA + "/" + kSource + "/" + f.name, Content(NewTag(f), f.size));
            if (f.oldSize)
                WriteFile(sT + "/" + kTarget + "/" + f.name, Content(OldTag(f), f.oldSize));
            (void)oSet->append(RecordOf(sA + "/" + kSource, f.name), f.name);  // distinct names
        }
    }
    // Makes the starting files durable, so what a later state lacks was lost after this point.
    for (const std::string& sRoot : roots) SyncVolume(sRoot);

    // Delete of Same: the copies were made just now, as cp makes them: written, never flushed.
    FileSetPtr oNew, oSame = FileSet::create(), oDiff = FileSet::create();
    Evidence evidence;
    if (bDelete) {
        for (const FileSpec& f : files)
            WriteFile(sT + "/" + kCopies + "/" + f.name, Content(NewTag(f), f.size));
        oNew = ScanDirectory(sA + "/" + kOrig);
        // Every original has to be classified as Same, or the Delete would be given fewer files
        // than the check expects. The evidence gathered here is passed on to DeleteFiles.
        if (!Classify(*oNew, *oSame, *oDiff, *ScanDirectory(sT + "/" + kCopies), &evidence) ||
            !Expect(oSame->count() == files.size(), "not every original is a Same file")) {
            return 1;
        }
    }

    std::vector<Volume> volumes;
    for (const std::string& sRoot : roots) volumes.emplace_back(sRoot);
    TakeState(volumes, "start: before the action");

    ActionReport report;
    bool bDone = true;
    try {
        // Lives only inside the try block, so it is gone before the end states are taken by the
        // explicit calls below, and also when the action throws.
        const CrashStops stops(volumes, nSeed, /*nRandomStops=*/4, /*bCommitBeforeFlush=*/true);
        switch (eAction) {
            case Action::Copy:
            case Action::CopyAcross:
                CopyFilesTo(*oSet, sT + "/" + kTarget, report);
                break;
            case Action::Move:
            case Action::MoveAcross:
                MoveFilesTo(*oSet, sT + "/" + kTarget, report);
                break;
            case Action::Delete:
            case Action::DeleteAcross:
                DeleteFiles(*oSame, report, &evidence);
                break;
            case Action::SaveList:
                for (const FileSpec& f : files) {
                    std::error_code ec;
                    const std::string sList = sA + "/" + kLists + "/" + f.name;
                    // Expect stands left of && so that the second list is still saved after the
                    // first has failed.
                    bDone = Expect(SaveStringToFile(sList, Content(NewTag(f), f.size), ec),
                                   "SaveStringToFile " + sList + ": " + ec.message()) &&
                            bDone;
                    // Saving a list does not fill the report, so it is counted here, and only
                    // while no save has failed. If the first of two fails, the check below reports
                    // 0 of 2.
                    if (bDone) ++report.filesDone;
                }
                break;
        }
    } catch (const FileActionError& e) {
        // An action that throws ends the run here, without any of the end states.
        std::cerr << "crash_driver: the action failed: " << e.what() << "\n";
        return 1;
    }
    // Compares the report with the layout, to catch an action that returned normally but did fewer
    // files. It is evaluated before bDone, so the message appears even after an earlier failure.
    bDone = Expect(report.filesDone == files.size(), std::string(NameOf(eAction)) + " did " +
                                                         std::to_string(report.filesDone) + " of " +
                                                         std::to_string(files.size()) + " files") &&
            bDone;
    for (const KeptFile& k : report.kept) std::cerr << "crash_driver: kept " << k.path << "\n";

    TakeState(volumes, "end: the action returned");
    // The end states go from least to most flushed: as the action left things, after a journal
    // commit, then after a full sync. Syncing earlier would hide what the first two are meant to
    // show.
    for (Volume& v : volumes) v.CommitJournal();
    TakeState(volumes, "end: then the file system's timed journal commit");
    for (Volume& v : volumes) {
        SyncVolume(v.root());
        // The sync has just put the current sentinel's data on disk, which would make CheckState
        // discard the last state. A new sentinel, made after the sync, takes its place.
        v.NewSentinel();
    }
    TakeState(volumes, "end: then a flush of the file system");
    // Kept files fail the run too, even if the count was right.
    return bDone && report.kept.empty() ? 0 : 1;
}

int RunProbe(const std::string& sRoot) {
    const std::string sProbe = sRoot + "/" + kProbeName;
    WriteFile(sProbe, Content(kProbeName, kProbeSize));
    std::vector<Volume> volumes;
    volumes.emplace_back(sRoot);
    // Has to come between the write and the fsync below, as this state shows the file before any
    // flush was asked for.
    TakeState(volumes, "probe: unflushed");
    {
        const Fd fd(::open(sProbe.c_str(), O_RDONLY | O_CLOEXEC));
        const Fd dir(::open(sRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Two flushes are needed: the file's own for its data, and the directory's for the entry
        // that names it.
        if (fd.get() < 0 || ::fsync(fd.get()) != 0 || dir.get() < 0 || ::fsync(dir.get()) != 0)
            Fail("fsync " + sProbe);
    }
    TakeState(volumes, "probe: flushed");
    return 0;
}

}  // namespace pairsift::crash
