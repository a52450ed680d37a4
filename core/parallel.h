// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One job split into shares that run at once, each on a thread of its own, for the steps that go
// over every record of a set.

#include <cstddef>
#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

// Runs share(s, token) for every s in 0..nShares-1 at once: share 0 on the calling thread, the
// others each on a thread of its own (one that cannot be started runs on the calling thread
// after share 0), and returns once all have returned. token is stopped when stop is, and as soon
// as any share throws, so that the others can end early; the first share to throw has its
// exception rethrown here, after every share has ended. With one share, nothing is started.
template <typename Share>
void RunShares(unsigned nShares, const std::stop_token& stop, Share&& share) {
    static_assert(std::is_invocable_v<Share&, unsigned, const std::stop_token&>);
    if (nShares <= 1) {
        share(0u, stop);
        return;
    }
    std::stop_source failed;
    // Passes a requested stop on to the shares' own token.
    const std::stop_callback passOn(stop, [&failed]() noexcept { failed.request_stop(); });
    const std::stop_token token = failed.get_token();
    std::mutex guard;
    std::exception_ptr first;
    const auto run = [&](unsigned s) noexcept {
        try {
            share(s, token);
        } catch (...) {
            const std::lock_guard lock(guard);
            // Only the first failure counts: the others may only have seen its stop.
            if (!first) first = std::current_exception();
            failed.request_stop();
        }
    };
    std::vector<unsigned> unstarted;
    {
        std::vector<std::jthread> threads;
        try {
            threads.reserve(nShares - 1);
            unstarted.reserve(nShares - 1);
        } catch (...) {
            failed.request_stop();
            throw;
        }
        for (unsigned s = 1; s < nShares; ++s) {
            try {
                threads.emplace_back(run, s);
            } catch (const std::system_error&) {
                unstarted.push_back(s);
            } catch (const std::bad_alloc&) {
                unstarted.push_back(s);
            }
        }
        run(0);
        for (const unsigned s : unstarted) run(s);
    }  // joins every thread
    if (first) std::rethrow_exception(first);
}

}  // namespace pairsift
