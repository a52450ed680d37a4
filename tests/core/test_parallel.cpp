// SPDX-License-Identifier: GPL-3.0-or-later
// Shares run on the calling thread and the process's pool: each exactly once, shares that run
// shares of their own, a share that throws, and a forked child whose pool threads are not there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/parallel.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace pairsift;

namespace {

TEST(RunShares, EveryShareRunsOnceAlsoWhenSharesRunSharesOfTheirOwn) {
    struct Case {
        unsigned nOuter, nInner;
    };
    // More shares than cores, and nested ones that find every pool thread busy with the outer.
    for (const Case c : {Case{1, 1}, Case{2, 16}, Case{3, 15}, Case{16, 16}, Case{64, 3}}) {
        SCOPED_TRACE(std::to_string(c.nOuter) + " x " + std::to_string(c.nInner));
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> runs(std::size_t{c.nOuter} * c.nInner);
            RunShares(c.nOuter, {}, [&](unsigned outer, const std::stop_token&) {
                RunShares(c.nInner, {}, [&](unsigned inner, const std::stop_token&) {
                    ++runs[std::size_t{outer} * c.nInner + inner];
                });
            });
            for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
        }
    }
}

TEST(RunShares, AShareThatThrowsStopsTheOthersAndIsRethrownOnceAllHaveEnded) {
    for (const unsigned nShares : {2u, 15u, 40u}) {
        std::atomic<int> nEnded{0}, nSawStop{0};
        try {
            RunShares(nShares, {}, [&](unsigned s, const std::stop_token& token) {
                if (s == 1) {
                    ++nEnded;
                    throw std::runtime_error("share 1");
                }
                // The others wait, a while at most, for the failure's stop.
                for (int i = 0; i < 200000 && !token.stop_requested(); ++i)
                    std::this_thread::yield();
                if (token.stop_requested()) ++nSawStop;
                ++nEnded;
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "share 1");
        }
        EXPECT_EQ(nEnded.load(), static_cast<int>(nShares)) << "rethrown before every share ended";
        EXPECT_EQ(nSawStop.load(), static_cast<int>(nShares) - 1);
    }
}

#ifndef _WIN32
TEST(RunShares, AForkedChildRunsItsSharesWithoutThePoolsThreads) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own runtime may be left locked in a child forked from several threads.
    GTEST_SKIP() << "ThreadSanitizer does not support fork in a process with threads";
#endif
    // The pool's threads exist, and are busy or waiting, when the parent forks. Made before the
    // first fork: a child that had to make the pool itself would allocate, and the sanitizers'
    // allocators (unlike the C library's) may be left locked in a child of several threads.
    RunShares(15, {}, [](unsigned, const std::stop_token&) {});
    std::atomic<bool> bStop{false};
    std::thread busy([&] {
        while (!bStop) RunShares(15, {}, [](unsigned, const std::stop_token&) {});
    });
    std::vector<pid_t> children;
    for (int i = 0; i < 10; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::atomic<int> n{0};
            RunShares(15, {}, [&](unsigned, const std::stop_token&) { ++n; });
            ::_exit(n == 15 ? 0 : 1);
        }
        children.push_back(pid);
    }
    bStop = true;
    busy.join();
    // A child that hangs is killed and fails the test, rather than leaving it waiting forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const pid_t pid : children) {
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ended = ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "child " << pid << " still running after 60 s";
        }
        ASSERT_EQ(ended, pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
#endif

}  // namespace
