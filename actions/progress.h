// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pairsift {

// Which half of an action a progress report belongs to. A Move first places its whole class
// (renaming or copying each file) and then deletes the sources of the copies: it reports Copying
// and then, when it copied any file, Deleting, each phase counting its files from 0.
enum class ActionPhase { Copying, Deleting };

// Where an action stands. filesDone files of filesTotal are finished; file is the one being worked
// on (its full path, native bytes, valid during the call). Bytes count the copied data of the
// phase (or, for a Delete that compares contents, the compared data; otherwise a Delete counts
// none), against the sizes the scan found (a file that has grown since may take bytesDone past
// bytesTotal).
struct ActionProgress {
    ActionPhase phase = ActionPhase::Copying;
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::string_view file;
};

enum class ProgressAnswer { Continue, Cancel };

// Reports the bytes of one file done so far (copied, or compared) of its total; Cancel stops the
// work on that file.
using BytesCallback =
    std::function<ProgressAnswer(std::int64_t nBytesDone, std::int64_t nBytesTotal)>;

// Called before each file and, while a file is copied, after each block of it (a few MiB), on the
// caller's thread. Returning Cancel stops the action there: a copy in progress is removed and the
// action throws ActionCancelled. An empty function means: no reports, never cancelled.
using ProgressCallback = std::function<ProgressAnswer(const ActionProgress&)>;

}  // namespace pairsift
