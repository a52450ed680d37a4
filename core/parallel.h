// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One job split into shares that run at once, on the calling thread and a pool of threads kept for
// the process's life, for the steps that go over every record of a set.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <stop_token>
#include <type_traits>

namespace pairsift {

// How many shares nItems are worth: one per nPerShare items at least (a thread costs more than a
// small share saves), at most one per core this process may use, and never less than one.
[[nodiscard]] unsigned SharesFor(std::size_t nItems, std::size_t nPerShare);

// The part [begin, end) of 0..n that share s of nShares takes: contiguous, in order, sizes within
// one of each other.
struct ShareRange {
    std::size_t begin = 0, end = 0;
};
[[nodiscard]] inline ShareRange RangeOf(std::size_t n, unsigned s, unsigned nShares) {
    return {n * s / nShares, n * (s + 1) / nShares};
}

namespace detail {

// One RunShares call as the pool sees it: shares numbered 0..nShares-1, share 0 the caller's, the
// others taken one by one by whichever thread comes first, the caller included.
class PoolJob {
  public:
    explicit PoolJob(unsigned nShares) : nShares_(nShares) {}
    PoolJob(const PoolJob&) = delete;
    PoolJob& operator=(const PoolJob&) = delete;

    // The next share nobody has taken, or nShares when none is left.
    [[nodiscard]] unsigned Take() noexcept { return next_.fetch_add(1, std::memory_order_relaxed); }
    [[nodiscard]] unsigned Shares() const noexcept { return nShares_; }
    // Runs share s, then counts it done; a share that is not the last touches nothing of the job
    // after that, so the caller may end the job as soon as it sees every share done.
    void RunAndCount(unsigned s) noexcept;
    // Waits until every share has been run and counted.
    void WaitForAll() noexcept;

  protected:
    ~PoolJob() = default;
    virtual void Run(unsigned s) noexcept = 0;

  private:
    const unsigned nShares_;
    std::atomic<unsigned> next_{1};  // share 0 is the caller's
    std::mutex mutex_;
    std::condition_variable allDone_;
    unsigned nDone_ = 0;  // guarded by mutex_
};

// Runs job's shares: share 0 here, the others on the pool's threads that are free, and any that
// none of them took here too; returns once all have been run.
void RunOnPool(PoolJob& job) noexcept;

}  // namespace detail

// Runs share(s, token) for every s in 0..nShares-1 and returns once all have returned: share 0 on
// the calling thread, the others on a pool of threads kept for the process's life, as many of
// them at once as are free (the pool grows to the most shares ever asked for at once, less one;
// SharesFor keeps that to the cores). A share that no pool thread takes, because they are all busy
// or cannot be started, runs on the calling thread after its own, so shares never wait for one
// another: a share may itself run shares. token is stopped when stop is, and as soon as any share
// throws, so that the others can end early; the first share to throw has its exception rethrown
// here, after every share has ended. With one share, nothing is handed to the pool.
template <typename Share>
void RunShares(unsigned nShares, const std::stop_token& stop, Share&& share) {
    static_assert(std::is_invocable_v<Share&, unsigned, const std::stop_token&>);
    if (nShares <= 1) {
        share(0u, stop);
        return;
    }
    // The shares' own stop, requested when stop is or when a share throws; the first share to
    // throw is the one rethrown.
    struct Job final : detail::PoolJob {
        Job(unsigned n, Share& work) : PoolJob(n), share(work) {}
        void Run(unsigned s) noexcept override {
            try {
                share(s, token);
            } catch (...) {
                const std::lock_guard lock(guard);
                // Only the first failure counts: the others may only have seen its stop.
                if (!first) first = std::current_exception();
                failed.request_stop();
            }
        }
        Share& share;
        std::stop_source failed;
        const std::stop_token token = failed.get_token();
        std::mutex guard;
        std::exception_ptr first;
    } job(nShares, share);
    const std::stop_callback passOn(stop, [&job]() noexcept { job.failed.request_stop(); });
    detail::RunOnPool(job);
    if (job.first) std::rethrow_exception(job.first);
}

}  // namespace pairsift
