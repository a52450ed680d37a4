// SPDX-License-Identifier: GPL-3.0-or-later
// The tree walk: a pool of threads takes directories from one queue, and batches of a large
// directory's listing from another, handed out while its listing goes on, so that a wide
// directory is shared as well as a wide tree. Each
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
#include <unordered_set>
#include <utility>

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
    TreeFiles files;               // without a sink
    std::vector<TakenPart> parts;  // with one
    std::vector<Node*> children;   // in listing order
};

// A subdirectory entry of a batch, kept until its directory is done with.
struct FoundDir {
    std::string name;
    sys::Examined examined;
};

// One batch of a directory's listing, examined by one thread.
struct Batch {
    sys::Listing listing;
    TreeFiles files;  // without a sink
    TakenPart part;   // with one
    std::vector<FoundDir> dirs;
};

// One directory being read and examined, shared by the threads that take its batches.
struct Job {
    Node* node = nullptr;
    sys::Directory dir;
    // In listing order. Only the reading thread adds to it, and a deque keeps each batch where it
    // is meanwhile; the rest is read by whoever finishes the directory.
    std::deque<Batch> batches;
    std::error_code readError;  // set by the reading thread before it lets go of its share
    std::atomic<std::size_t> sharesLeft{1};  // the reading, and each batch handed out
};

// A batch handed to another thread.
struct Chunk {
    std::shared_ptr<Job> job;
    Batch* batch = nullptr;
};

// Entries in one batch: enough that handing it over costs little beside their stats.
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
    Walker(sys::Directory root, DirKey rootKey, std::stop_token stop, WalkProgress* pProgress,
           FileSink* pSink)
        : root_(std::move(root)),
          rootDevice_(rootKey.device),
          stop_(std::move(stop)),
          pProgress_(pProgress),
          pSink_(pSink) {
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
                    pool.emplace_back([this, t] { Work(t); });
                } catch (const std::system_error&) {
                    break;  // no more threads to be had: those there are do the walk
                }
            }
            Work(0);
        }
        if (error_) std::rethrow_exception(error_);
        return !abort_;
    }

    // The answer, in pre-order, with directories reached twice handed over once.
    void Collect(TreeWalk& out) {
        // Runs on one thread after the walk: a table made once, not a tree node per directory.
        struct KeyHash {
            std::size_t operator()(const DirKey& k) const noexcept {
                return std::hash<std::uint64_t>{}(k.device * 0x9E3779B97F4A7C15ull ^ k.file);
            }
        };
        std::unordered_set<DirKey, KeyHash> seen;
        seen.reserve(nodes_.size());
        out.directories.reserve(nodes_.size());
        std::vector<Node*> stack{&nodes_.front()};
        while (!stack.empty()) {
            Node* node = stack.back();
            stack.pop_back();
            SkipReason reason = SkipReason::Unreadable;
            switch (node->state) {
                case State::Listed:
                    if (seen.insert(node->key).second) {
                        out.directories.push_back(
                            {std::move(node->path), std::move(node->files), std::move(node->parts)});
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
    void Work(unsigned thread) {
        for (;;) {
            Chunk chunk;
            Node* node = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] {
                    return abort_ || outstanding_ == 0 || !chunks_.empty() || !dirs_.empty();
                });
                if (abort_ || outstanding_ == 0) return;
                // Batches first: they hold a descriptor and memory that a new directory would add to.
                if (!chunks_.empty()) {
                    chunk = std::move(chunks_.front());
                    chunks_.pop_front();
                } else {
                    node = dirs_.back();  // the newest: depth first keeps the queue short
                    dirs_.pop_back();
                }
            }
            try {
                if (node) {
                    Read(*node, thread);
                } else {
                    Examine(*chunk.job, *chunk.batch, thread);
                    Release(*chunk.job);
                }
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

    // Opens and lists one directory. Each full batch of its listing goes to the other threads
    // while the listing goes on; the last one is examined here.
    void Read(Node& node, unsigned thread) {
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
        sys::Listing reading;
        ec = sys::ReadEntries(job->dir, reading, stop_, kChunk, [&](sys::Listing& full) {
            Batch& batch = job->batches.emplace_back();
            batch.listing = std::exchange(full, sys::Listing{});
            job->sharesLeft.fetch_add(1, std::memory_order_relaxed);
            std::lock_guard lock(mutex_);
            chunks_.push_back({job, &batch});
            ++outstanding_;
            wake_.notify_one();
        });
        if (ec) {
            job->readError = ec;  // or stopped, when the answer is thrown away anyway
        } else {
            Batch& last = job->batches.emplace_back();
            last.listing = std::move(reading);
            Examine(*job, last, thread);
        }
        Release(*job);
    }

    // Examines the entries of one batch: its files (to the sink, when there is one) and its
    // subdirectories, kept for Finish.
    void Examine(const Job& job, Batch& batch, unsigned thread) {
        const sys::Listing& listing = batch.listing;
        std::vector<sys::Examined> examined(listing.size());
        std::size_t nFiles = 0;
        std::size_t nNameBytes = 0;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            if (i % kCheckEvery == kCheckEvery - 1 && stop_.stop_requested()) break;
            examined[i] = sys::Examine(job.dir, listing, i);
            if (examined[i].kind == sys::Kind::File) {
                ++nFiles;
                nNameBytes += listing.length(i);
            }
        }
        batch.files.Reserve(nFiles, nNameBytes);
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const sys::Examined& e = examined[i];
            const std::string_view name(listing.name(i), listing.length(i));
            if (e.kind == sys::Kind::File)
                batch.files.Add(name, e.size, e.identity);
            else if (e.kind != sys::Kind::Other)
                batch.dirs.push_back({std::string(name), e});
        }
        batch.listing = {};
        if (pSink_ && !batch.files.empty()) {
            batch.part = {pSink_->Take(thread, job.node->path, batch.files), batch.files.size()};
            batch.files = {};
        }
    }

    // Lets go of one share of a job; whoever lets go of the last finishes the directory.
    void Release(Job& job) {
        if (job.sharesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) Finish(job);
    }

    // Called once, by whoever let go of the last share: the directory's files and subdirectories,
    // in listing order.
    void Finish(Job& job) {
        job.dir.Close();
        Node& node = *job.node;
        if (job.readError) {
            node.state = State::Unreadable;
            node.error = job.readError;
            return;
        }
        std::size_t nFiles = 0;
        std::size_t nDirs = 0;
        for (const Batch& batch : job.batches) {
            nFiles += batch.files.size() + batch.part.count;
            nDirs += batch.dirs.size();
        }
        if (pSink_) {
            for (const Batch& batch : job.batches)
                if (batch.part.count != 0) node.parts.push_back(batch.part);
        } else if (job.batches.size() == 1) {
            node.files = std::move(job.batches.front().files);
        } else {
            std::size_t nNameBytes = 0;
            for (const Batch& batch : job.batches)
                for (std::size_t i = 0; i < batch.files.size(); ++i)
                    nNameBytes += batch.files[i].name.size();
            node.files.Reserve(nFiles, nNameBytes);
            for (Batch& batch : job.batches) {
                for (std::size_t i = 0; i < batch.files.size(); ++i) {
                    const TreeFile file = batch.files[i];
                    node.files.Add(file.name, file.size, file.identity);
                }
                batch.files = {};
            }
        }
        node.children.reserve(nDirs);
        std::vector<Node*> toRead;
        std::unique_lock lock(nodesMutex_, std::defer_lock);
        if (nDirs > 0) lock.lock();
        for (const Batch& batch : job.batches) {
            for (const FoundDir& found : batch.dirs) {
                const sys::Examined& e = found.examined;
                Node& child = nodes_.emplace_back();
                child.parent = &node;
                child.path = Join(node.path, found.name);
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
        }
        if (lock.owns_lock()) lock.unlock();
        node.state = State::Listed;
        if (pProgress_) {
            pProgress_->directories += 1;
            pProgress_->files += nFiles;
        }
        job.batches.clear();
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
    FileSink* const pSink_;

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
                  unsigned nThreads, FileSink* pSink) {
    TreeWalk out;
    DirKey rootKey;
    sys::Directory rootDir = sys::OpenRoot(root, rootKey, out.rootError);
    if (out.rootError) return out;
    if (nThreads == 0) nThreads = platform::UsableCores();
    Walker walker(std::move(rootDir), rootKey, stop, pProgress, pSink);
    if (!walker.Run(nThreads) || stop.stop_requested()) {
        out.stopped = true;
        return out;
    }
    walker.Collect(out);
    return out;
}

}  // namespace pairsift::tree
