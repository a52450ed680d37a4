// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/parallel.h"

#include <algorithm>
#include <deque>
#include <thread>

#include "core/platform.h"

namespace pairsift {

unsigned SharesFor(std::size_t nItems, std::size_t nPerShare) {
    const std::size_t nWorth = nItems / std::max<std::size_t>(nPerShare, 1);
    if (nWorth <= 1) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(nWorth, platform::UsableCores()));
}

namespace detail {

void PoolJob::RunAndCount(unsigned s) noexcept {
    Run(s);
    // Counted under the lock the caller waits with: once it sees the last, nobody touches the job.
    const std::lock_guard lock(mutex_);
    if (++nDone_ == nShares_) allDone_.notify_all();
}

void PoolJob::WaitForAll() noexcept {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return nDone_ == nShares_; });
}

namespace {

// The threads that run shares, started as the first jobs need them and kept until the process
// ends: starting a thread for each share of each step cost more than most shares (about 0.7 ms
// for 14 threads, a step having twenty such calls).
class Pool {
  public:
    // Never destroyed: its threads wait in it until the process ends, and nothing at exit may
    // pull it from under them. Null when there was no room for it: then callers run their own
    // shares. Made at its first use without holding any lock (not a static's guard either), so
    // that a child forked meanwhile does not find one held.
    static Pool* Instance() noexcept {
        static std::atomic<Pool*> made{nullptr};
        if (Pool* const pool = made.load(std::memory_order_acquire)) return pool;
        Pool* mine = nullptr;
        try {
            mine = new Pool;
        } catch (...) {
            return nullptr;
        }
        Pool* first = nullptr;
        if (made.compare_exchange_strong(first, mine, std::memory_order_acq_rel)) return mine;
        delete mine;  // another thread made one first; this one has started no thread
        return first;
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Offers the job's shares to the pool's threads, starting threads where fewer than nWanted
    // are there. Whatever cannot be offered or started is left to the caller.
    void Offer(PoolJob& job, unsigned nWanted) noexcept {
        // In a forked child the threads are not there, and the lock may be held by one of them.
        if (bForked_) return;
        {
            const std::lock_guard lock(mutex_);
            try {
                jobs_.push_back(&job);
            } catch (...) {
                return;
            }
            while (threads_.size() < nWanted) {
                try {
                    threads_.emplace_back([this] { Work(); });
                } catch (...) {
                    break;  // the threads there are, or the caller, run the rest
                }
            }
        }
        for (unsigned i = 0; i < nWanted; ++i) wake_.notify_one();
    }

    // Takes the job off the offers: every share of it has been run.
    void Withdraw(PoolJob& job) noexcept {
        if (bForked_) return;
        const std::lock_guard lock(mutex_);
        const auto at = std::find(jobs_.begin(), jobs_.end(), &job);
        if (at != jobs_.end()) jobs_.erase(at);
    }

  private:
    Pool() {
        platform::OnForkedChild([] { bForked_ = true; });
    }

    [[noreturn]] void Work() noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            // A share is taken under the lock, so that a job withdrawn is never taken from; a
            // share taken keeps its job alive until it is counted.
            PoolJob* job = jobs_.front();
            const unsigned s = job->Take();
            if (s >= job->Shares()) {
                jobs_.pop_front();  // every share taken: nothing more to offer
                continue;
            }
            lock.unlock();
            job->RunAndCount(s);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PoolJob*> jobs_;  // jobs with shares that may be left, oldest first
    std::vector<std::thread> threads_;
    static inline std::atomic<bool> bForked_{false};  // set in a forked child, which has no pool
};

}  // namespace

void RunOnPool(PoolJob& job) noexcept {
    const unsigned nShares = job.Shares();
    Pool* const pool = Pool::Instance();
    if (pool) pool->Offer(job, nShares - 1);
    job.RunAndCount(0);
    // What no pool thread has taken yet runs here.
    for (unsigned s; (s = job.Take()) < nShares;) job.RunAndCount(s);
    job.WaitForAll();
    if (pool) pool->Withdraw(job);
}

}  // namespace detail

}  // namespace pairsift
