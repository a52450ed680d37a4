// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk: a pool of threads takes directories from one queue, and the stats of a large
// directory from another, so that a wide directory is shared as well as a wide tree. Each
// directory becomes a node of a tree kept in listing order; the answer is read off that tree in
// pre-order once every thread is done, so it does not depend on which thread did what.
#include "core/tree_walk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <set>

#include "core/platform.h"
#include "core/tree_walk_sys.h"

namespace pairsift::tree {

namespace {

using sys::DirKey;

enum class State : std::uint8_t { Pending, Listed, OtherDevice, Repeated, Unreadable, Vanished };

struct Node {
    const Node* parent = nullptr;
    std::string path;
    DirKey key;
    State state = State::Pending;
    std::error_code error;
    TreeFiles files;
    std::vector<Node*> children;  // in listing order
};

// One directory read and being examined, shared by the threads that take its stats.
struct Job {
    Node* node = nullptr;
    sys::Directory dir;
    sys::Listing listing;
    std::vector<sys::Examined> examined;
    std::atomic<std::size_t> chunksLeft{0};
};

// A share of one job's stats.
struct Chunk {
    std::shared_ptr<Job> job;
    std::size_t first = 0;
    std::size_t last = 0;
};

// Stats in one share: enough that handing it over costs little beside them.
constexpr std::size_t kChunk = 2048;
constexpr std::size_t kCheckEvery = 1024;

std::string Join(const std::string& parent, std::string_view name) {
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path = parent;
    if (!path.empty()) path.push_back(platform::kSeparator);
    path.append(name);
    return path;
}

class Walker {
  public:
    Walker(sys::Directory root, DirKey rootKey, std::stop_token stop, WalkProgress* pProgress)
        : root_(std::move(root)),
          rootDevice_(rootKey.device),
          stop_(std::move(stop)),
          pProgress_(pProgress) {
        Node& node = nodes_.emplace_back();
        node.key = rootKey;
        dirs_.push_back(&node);
        outstanding_ = 1;
    }

    // Runs the walk on nThreads threads, this one included; false when it was stopped.
    bool Run(unsigned nThreads) {
        std::stop_callback onStop(stop_, [this] {
            std::lock_guard lock(mutex_);
            abort_ = true;
            wake_.notify_all();
        });
        {
            std::vector<std::jthread> pool;
            for (unsigned t = 1; t < nThreads; ++t) {
                try {
                    pool.emplace_back([this] { Work(); });
                } catch (const std::system_error&) {
                    break;  // no more threads to be had: those there are do the walk
                }
            }
            Work();
        }
        if (error_) std::rethrow_exception(error_);
        return !abort_;
    }

    // The answer, in pre-order, with directories reached twice handed over once.
    void Collect(TreeWalk& out) {
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        std::vector<Node*> stack{&nodes_.front()};
        while (!stack.empty()) {
            Node* node = stack.back();
            stack.pop_back();
            SkipReason reason = SkipReason::Unreadable;
            switch (node->state) {
                case State::Listed:
                    if (seen.insert({node->key.device, node->key.file}).second) {
                        out.directories.push_back({std::move(node->path), std::move(node->files)});
                        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
                        continue;
                    }
                    reason = SkipReason::Repeated;
                    break;
                case State::OtherDevice: reason = SkipReason::OtherDevice; break;
                case State::Repeated: reason = SkipReason::Repeated; break;
                case State::Vanished: reason = SkipReason::Vanished; break;
                case State::Unreadable:
                case State::Pending: break;  // every node is done with once the pool ends
            }
            out.skipped.push_back({std::move(node->path), reason, node->error});
        }
    }

  private:
    void Work() {
        for (;;) {
            Chunk chunk;
            Node* node = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] {
                    return abort_ || outstanding_ == 0 || !chunks_.empty() || !dirs_.empty();
                });
                if (abort_ || outstanding_ == 0) return;
                // Stats first: they hold a descriptor and memory that a new directory would add to.
                if (!chunks_.empty()) {
                    chunk = std::move(chunks_.front());
                    chunks_.pop_front();
                } else {
                    node = dirs_.back();  // the newest: depth first keeps the queue short
                    dirs_.pop_back();
                }
            }
            try {
                if (node)
                    Read(*node);
                else
                    ExamineShare(chunk);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                abort_ = true;
                wake_.notify_all();
                return;
            }
            chunk = {};  // the job's descriptor goes with its last share
            std::lock_guard lock(mutex_);
            if (--outstanding_ == 0) wake_.notify_all();
        }
    }

    // Opens and lists one directory, then examines its entries here or hands shares of them out.
    void Read(Node& node) {
        auto job = std::make_shared<Job>();
        job->node = &node;
        std::error_code ec;
        switch (sys::OpenBelow(root_, node.path, node.key, job->dir, ec)) {
            case sys::Opened::Yes: break;
            case sys::Opened::Vanished:
                node.state = State::Vanished;
                node.error = ec;
                return;
            case sys::Opened::Failed:
                node.state = State::Unreadable;
                node.error = ec;
                return;
        }
        ec = sys::ReadEntries(job->dir, job->listing, stop_);
        if (ec) {
            node.state = State::Unreadable;  // or stopped, when the answer is thrown away anyway
            node.error = ec;
            return;
        }
        const std::size_t n = job->listing.size();
        job->examined.resize(n);
        const std::size_t nChunks = std::max<std::size_t>(1, (n + kChunk - 1) / kChunk);
        job->chunksLeft = nChunks;
        if (nChunks > 1) {
            std::lock_guard lock(mutex_);
            for (std::size_t c = 1; c < nChunks; ++c)
                chunks_.push_back({job, c * kChunk, std::min(n, (c + 1) * kChunk)});
            outstanding_ += nChunks - 1;
            wake_.notify_all();
        }
        Chunk first{std::move(job), 0, std::min(n, kChunk)};
        ExamineShare(first);
    }

    void ExamineShare(const Chunk& chunk) {
        Job& job = *chunk.job;
        for (std::size_t i = chunk.first; i < chunk.last; ++i) {
            if ((i - chunk.first) % kCheckEvery == kCheckEvery - 1 && stop_.stop_requested()) break;
            job.examined[i] = sys::Examine(job.dir, job.listing, i);
        }
        if (job.chunksLeft.fetch_sub(1) == 1) Finish(job);
    }

    // Called once, by whoever examined the last share: the directory's files and subdirectories,
    // in listing order.
    void Finish(Job& job) {
        job.dir.Close();
        Node& node = *job.node;
        const sys::Listing& listing = job.listing;
        std::size_t nFiles = 0;
        std::size_t nDirs = 0;
        std::size_t nNameBytes = 0;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            if (job.examined[i].kind == sys::Kind::File) {
                ++nFiles;
                nNameBytes += listing.length(i);
            } else if (job.examined[i].kind != sys::Kind::Other) {
                ++nDirs;
            }
        }
        node.files.Reserve(nFiles, nNameBytes);
        node.children.reserve(nDirs);
        std::vector<Node*> toRead;
        std::unique_lock lock(nodesMutex_, std::defer_lock);
        if (nDirs > 0) lock.lock();
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const sys::Examined& e = job.examined[i];
            const std::string_view name(listing.name(i), listing.length(i));
            if (e.kind == sys::Kind::File) {
                node.files.Add(name, e.size, e.identity);
                continue;
            }
            if (e.kind == sys::Kind::Other) continue;
            Node& child = nodes_.emplace_back();
            child.parent = &node;
            child.path = Join(node.path, name);
            child.key = e.key;
            node.children.push_back(&child);
            if (e.kind == sys::Kind::DirectoryGone)
                child.state = State::Vanished;
            else if (e.key.device != rootDevice_)
                child.state = State::OtherDevice;
            else if (IsOwnAncestor(child))
                child.state = State::Repeated;
            else
                toRead.push_back(&child);
        }
        if (lock.owns_lock()) lock.unlock();
        node.state = State::Listed;
        if (pProgress_) {
            pProgress_->directories += 1;
            pProgress_->files += nFiles;
        }
        job.listing = {};
        job.examined = {};
        if (toRead.empty()) return;
        std::lock_guard queueLock(mutex_);
        // Last first, so that the newest (taken first) is the first in listing order.
        dirs_.insert(dirs_.end(), toRead.rbegin(), toRead.rend());
        outstanding_ += toRead.size();
        wake_.notify_all();
    }

    // Whether the child is one of the directories above it: entering it would never end.
    static bool IsOwnAncestor(const Node& child) {
        for (const Node* p = child.parent; p; p = p->parent)
            if (p->key == child.key) return true;
        return false;
    }

    const sys::Directory root_;
    const std::uint64_t rootDevice_;
    const std::stop_token stop_;
    WalkProgress* const pProgress_;

    // Every node, the root first; a deque, so that a node stays where it is as others are added.
    std::mutex nodesMutex_;
    std::deque<Node> nodes_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::deque<Chunk> chunks_;
    std::vector<Node*> dirs_;
    std::size_t outstanding_ = 0;  // queued or being done
    bool abort_ = false;
    std::exception_ptr error_;
};

}  // namespace

TreeWalk WalkTree(const std::string& root, std::stop_token stop, WalkProgress* pProgress,
                  unsigned nThreads) {
    TreeWalk out;
    DirKey rootKey;
    sys::Directory rootDir = sys::OpenRoot(root, rootKey, out.rootError);
    if (out.rootError) return out;
    if (nThreads == 0) nThreads = platform::UsableCores();
    Walker walker(std::move(rootDir), rootKey, stop, pProgress);
    if (!walker.Run(nThreads) || stop.stop_requested()) {
        out.stopped = true;
        return out;
    }
    walker.Collect(out);
    return out;
}

}  // namespace pairsift::tree
