// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The platform's part of a CopySession (safe_copy.h): a copy written complete under a hidden name
// beside its target, the two ways it takes its name, and the flush of the target's file system.
// The volume anchor and its flush are the platform's (safe_copy_posix.cpp, safe_copy_win.cpp);
// Write is the copy's steps (safe_copy.cpp) and the rest of PendingCopy is written once over
// PendingFile (pending_copy.cpp), and the session's rules, which decide when each is used, once in
// copy_session.cpp.

#include <memory>
#include <string>
#include <system_error>

#include "actions/pending_file.h"
#include "actions/safe_copy.h"

namespace pairsift {

// What flushing the target's file system needs: on POSIX a descriptor on it (the directory, or a
// copy's file where the directory cannot be opened); on Windows nothing, as every copy is flushed
// on its own (flushing a whole volume needs administrator rights there).
// Opening one also removes from sDir the temporary files that killed copies left there.
struct VolumeAnchor {
    VolumeAnchor() = default;
    VolumeAnchor(const VolumeAnchor&) = delete;
    VolumeAnchor& operator=(const VolumeAnchor&) = delete;
    ~VolumeAnchor();
    int fd = -1;  // POSIX: a descriptor on the file system, owned; unused on Windows
};
std::unique_ptr<VolumeAnchor> OpenVolumeAnchor(const std::string& sDir);
// Puts on disk everything written to that file system so far. Returns the system's reason when
// that fails.
[[nodiscard]] std::error_code FlushVolume(VolumeAnchor& anchor);
// Lets an anchor that has no descriptor yet borrow one of copy's file system (POSIX: any will do
// for syncfs); nothing on Windows.
void AnchorOn(VolumeAnchor& anchor, const PendingFile& copy);

class PendingCopy {
  public:
    // Writes sSource completely into a new hidden file in sTarget's directory, with the source's
    // modification time and permission bits; it is to take the name sTarget. Refuses a target that
    // is the source itself or a directory, and fails, as CopyFileTo does (FileActionError,
    // operation Copy, sSource and sTarget; ActionCancelled on Cancel). anchor may take a descriptor
    // of it.
    static PendingCopy Write(const std::string& sSource, const std::string& sTarget,
                             const BytesCallback& onBytes, VolumeAnchor& anchor);

    PendingCopy(PendingCopy&&) noexcept;
    PendingCopy& operator=(PendingCopy&&) noexcept;
    ~PendingCopy();  // removes the hidden file unless it took its name

    const std::string& source() const;
    const std::string& target() const;
    const CopyResult& result() const;  // result().copy: the hidden file as written

    // Gives the file its target name if no file has that name, as the target's file system judges
    // names (case, normalisation). bTaken says the name was taken; nothing changed then.
    [[nodiscard]] std::error_code placeIfFree(bool& bTaken);
    // Gives the file its target name, replacing the file that has it, in one step.
    [[nodiscard]] std::error_code replace();

  private:
    // The hidden file, written complete and closed: a class may hold more copies than the
    // process may open files. Its name tells a clean-up that this process will still name it.
    struct Impl {
        PendingFile temp;
        std::string source, target;
        CopyResult result;
    };
    PendingCopy(PendingFile temp, const std::string& sSource, const std::string& sTarget,
                const CopyResult& result);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairsift
