// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The new file that a copy or a list file is written into before it takes its final name, and the
// clean-up of such files that a killed process left behind. POSIX only; used through
// pending_file.h. win::PendingFile (win_file.h) is the same idea's Windows half.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "actions/dead_temporaries.h"
#include "actions/unique_fd.h"

namespace pairsift {

// A file being written in one directory, not yet under its final name.
//
// Where the file system allows it, the file has no name at all until it is placed (O_TMPFILE), so
// a process killed while writing leaves nothing behind. Elsewhere it has the hidden name of
// dead_temporaries.h, saying which process writes it, and that process holds a lock on it while it
// is open: RemoveDeadTemporaries removes such a file once both say its writer is gone. A file that
// is destroyed without having been placed is removed.
class PendingFile {
  public:
    enum class Kind { Unnamed, Named };

    // Creates the file in sDir with the permission bits nMode (less the umask). Kind::Unnamed falls
    // back to a named file where the file system refuses unnamed ones; Kind::Named always names it.
    // On failure the result is empty (!valid()) and ec says why.
    static PendingFile Create(const std::string& sDir, mode_t nMode, std::error_code& ec,
                              Kind eKind = Kind::Unnamed);

    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    [[nodiscard]] bool valid() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    [[nodiscard]] bool named() const { return !name_.empty(); }  // its hidden name, when it has one
    const std::string& name() const { return name_; }

    // Gives the file the name sTarget, which must be in the directory it was created in. A free
    // name is taken as it is. A taken name is replaced in one step (rename), and then, when
    // bFlushBeforeReplace, the file's data is flushed to disk first: an existing file is never
    // replaced by one that a power cut could leave incomplete. The descriptor stays open. Returns
    // false with ec set on failure; the file is then still pending (and removed when destroyed).
    [[nodiscard]] bool place(const std::string& sTarget, bool bFlushBeforeReplace,
                             std::error_code& ec);

    // A named file only: gives it the name sTarget only if no file has that name (as the file
    // system judges names); bTaken says it had one, and nothing changed. Returns false with ec set
    // on failure.
    [[nodiscard]] bool placeIfFree(const std::string& sTarget, bool& bTaken, std::error_code& ec);

    // The members of pending_file.h, which the Windows half has too.
    [[nodiscard]] bool write(std::string_view sData, std::error_code& ec);
    [[nodiscard]] bool keep(std::optional<std::uint32_t> nBits, std::error_code& ec);
    [[nodiscard]] bool flush(std::error_code& ec);
    [[nodiscard]] bool flushName(std::error_code& ec);

    // Closes the descriptor of a named file whose writing is done, reporting a failed close (lost
    // data) in ec; it keeps its name and can still be placed. Its lock goes with the descriptor:
    // its name still tells a clean-up that this process, which lives, writes it.
    [[nodiscard]] bool closeDescriptor(std::error_code& ec);

  private:
    [[nodiscard]] bool renameInto(const std::string& sTarget, bool bFlushBeforeReplace,
                                  std::error_code& ec);

    UniqueFd fd_;
    std::string dir_;
    std::string name_;  // full path of the hidden name; empty while the file has none
    bool placed_ = false;
};

// Makes a write beyond the process's file size limit (ulimit -f) fail with EFBIG instead of killing
// the program with SIGXFSZ. Leaves a handler that someone else installed alone. Idempotent.
void IgnoreFileSizeSignal();

// Flushes the name of a file that was just placed in sDir: the directory itself where it can be
// opened, or else, for a directory that the process may write but not read (a drop box), the
// whole file system through the file's own descriptor fd. Returns false with ec set on failure.
[[nodiscard]] bool FlushDirectoryOf(const std::string& sDir, int fd, std::error_code& ec);

}  // namespace pairsift
