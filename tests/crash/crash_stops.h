// SPDX-License-Identifier: GPL-3.0-or-later
// Stops the action under test at chosen system calls of core/sys_calls.h, so that the harness can
// copy the volumes' backing files there: each copy is what the disks held at that instant.
//
// Protocol on the standard streams (nothing else may be written to stdout): at each stop the
// program writes one line
//     STATE <label>\t<sentinel of volume 1>[\t<sentinel of volume 2>]
// and waits for one line on stdin before it goes on. The label says where the action is ("after
// fsync(dst/f02.bin)"); the sentinels name, per volume, the file whose data must not be on disk
// yet (see Volume).
#pragma once

#include <sys/types.h>

#include <random>
#include <string>
#include <vector>

#include "core/sys_calls.h"

namespace pairsift::crash {

// One mounted volume of the fixture. Its sentinel is written without a flush; only a flush of the
// whole file system writes it. When the action itself flushes the file system (syncfs), a new
// sentinel generation is written, so that the current one always shows a flush from outside.
class Volume {
  public:
    explicit Volume(std::string sRoot);
    const std::string& root() const { return root_; }
    dev_t device() const { return device_; }
    const std::string& sentinel() const { return sentinel_; }
    void NewSentinel();
    // A journal commit of what the volume holds so far, without writing back file data: what the
    // file system's own timer does a few seconds after any change.
    void CommitJournal() const;
    // sPath relative to the root when it lies below it.
    std::string Shown(const std::string& sPath) const;

  private:
    std::string root_;
    dev_t device_ = 0;
    unsigned generation_ = 0;
    std::string sentinel_;
};

// The protocol's one stop: tells the harness and waits for it.
void TakeState(const std::vector<Volume>& volumes, const std::string& sLabel);

// For the life of the object, every call of fsync, syncfs, rename, renameat, renameat2, linkat,
// unlink and unlinkat is a stop before and after it; of the data calls (write, copy_file_range)
// a few chosen at random are a stop before them. With bCommitBeforeFlush, the file system's timer
// is taken to commit its journal just before the action's first flush of it (syncfs), when most of
// the action's work is in memory only, and that is one more stop. The table is put back
// afterwards. One object at a time.
class CrashStops {
  public:
    CrashStops(std::vector<Volume>& volumes, unsigned nSeed, unsigned nRandomStops,
               bool bCommitBeforeFlush);
    ~CrashStops();
    CrashStops(const CrashStops&) = delete;
    CrashStops& operator=(const CrashStops&) = delete;

    static CrashStops* active;
    std::string ShownPath(const char* sPath) const;
    std::string ShownAt(int dirFd, const char* sPath) const;
    std::string ShownFd(int fd) const;
    void Before(const std::string& sCall);
    void After(const std::string& sCall, long nResult, int nErrno);
    void MaybeDuringData(const std::string& sCall);
    void BeforeFlush(int fd, const std::string& sCall);
    void Flushed(int fd);

  private:
    std::vector<Volume>& volumes_;
    sys::Calls saved_;
    std::mt19937 random_;
    unsigned randomLeft_;
    unsigned count_ = 0;
    bool commitBeforeFlush_;
    std::vector<dev_t> committed_;
};

}  // namespace pairsift::crash
