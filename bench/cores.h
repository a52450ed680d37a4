// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sched.h>

namespace pairsift::bench {

// While it lives, every thread of this process may run only on the first nCores processors of the
// set it was allowed before (fewer if that set is smaller), as under `taskset`: threads started
// meanwhile, and child processes, inherit that. Threads already started, such as a pool's, are
// limited too. Restores the set it found when it ends.
class CoresLimit {
  public:
    explicit CoresLimit(int nCores);
    ~CoresLimit();
    CoresLimit(const CoresLimit&) = delete;
    CoresLimit& operator=(const CoresLimit&) = delete;

    // Whether the limit could be set on every thread.
    bool ok() const { return bOk_; }

  private:
    cpu_set_t before_;
    bool bOk_ = false;
};

}  // namespace pairsift::bench
