// SPDX-License-Identifier: GPL-3.0-or-later
// A directory whose file system folds names as case-insensitive, normalising file systems do: the
// folding FUSE file system (tests/folding_fs) over a backing directory, mounted for the life of
// the object and unmounted with it. Where it cannot be mounted (no /dev/fuse, no right to mount),
// mounted() is false and reason() says why, for the test to skip with.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pairsift::testing {

class FoldingTarget {
  public:
    // Mounts the file system at sMountPoint (made as needed) over sBacking (made as needed); its
    // messages go to sMountPoint + ".log".
    FoldingTarget(const std::string& sBacking, const std::string& sMountPoint)
        : path_(sMountPoint), log_(sMountPoint + ".log") {
        std::filesystem::create_directories(sBacking);
        std::filesystem::create_directories(sMountPoint);
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            reason_ = "no usable /dev/fuse: " + std::string(std::strerror(errno));
            return;
        }
        // Everything the child needs is made before the fork: it only redirects and execs.
        std::vector<std::string> args{PAIRSIFT_FOLDINGFS,   sBacking, sMountPoint, "-f", "-s", "-o",
                                      "default_permissions"};
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (logFd < 0) {
            reason_ = log_ + ": " + std::strerror(errno);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(logFd);
        if (pid_ < 0) {
            reason_ = "fork: " + std::string(std::strerror(errno));
            return;
        }
        WaitForMount();
    }

    ~FoldingTarget() {
        if (pid_ <= 0) return;
        if (mounted_ && !Run({"fusermount3", "-u", path_})) ::umount2(path_.c_str(), MNT_DETACH);
        // Unmounted, the file system ends by itself; one that does not is stopped.
        for (const int nSignal : {0, SIGTERM, SIGKILL}) {
            if (nSignal != 0) ::kill(pid_, nSignal);
            if (WaitForExit(std::chrono::seconds(5))) return;
        }
    }

    FoldingTarget(const FoldingTarget&) = delete;
    FoldingTarget& operator=(const FoldingTarget&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& sName) const { return path_ + "/" + sName; }

  private:
    static constexpr long kFuseMagic = 0x65735546;  // statfs f_type of a FUSE mount

    void WaitForMount() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            struct statfs st {};
            if (::statfs(path_.c_str(), &st) == 0 && st.f_type == kFuseMagic) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                reason_ = "the folding file system did not mount: " + Log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reason_ = "the folding file system did not mount within 10 s: " + Log();
    }

    bool WaitForExit(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno == ECHILD)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Runs a program from PATH to its end; true when it exited with 0.
    static bool Run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string Log() const {
        std::ifstream in(log_);
        std::string sText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        while (!sText.empty() && sText.back() == '\n') sText.pop_back();
        return sText.empty() ? "(it said nothing)" : sText;
    }

    std::string path_, log_, reason_;
    pid_t pid_ = 0;
    bool mounted_ = false;
};

}  // namespace pairsift::testing
