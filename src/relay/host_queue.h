// Fair turns across keys for work that runs without a thread of its own (the page relay's key is
// the target host). Each key may run at most a few jobs at once and the rest of its jobs wait
// in order for that key only; keys with waiting jobs are served in turn. So a host that never
// answers holds only its own share, and the requests to every other host go on.
//
// Not thread-safe: the owner keeps it under its lock.
#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ixo {

struct HostQueueLimits {
  std::size_t maxRunning = 2048;   // jobs running at once, all keys together
  std::size_t perKeyRunning = 6;   // jobs of one key running at once
  std::size_t perKeyQueued = 256;  // jobs of one key waiting
  std::size_t totalQueued = 4096;  // jobs waiting, all keys together
};

template <typename Job>
class HostQueue {
 public:
  explicit HostQueue(const HostQueueLimits& limits) : limits_(limits) {
    if (limits_.maxRunning == 0) limits_.maxRunning = 1;
    if (limits_.perKeyRunning == 0) limits_.perKeyRunning = 1;
  }

  // False when the key's queue or the whole queue is full (the job is left with the caller).
  bool tryAdd(const std::string& key, Job&& job) {
    if (queued_ >= limits_.totalQueued) return false;
    KeyState& state = keys_[key];
    if (state.queued.size() >= limits_.perKeyQueued) {
      if (state.queued.empty() && state.running == 0) keys_.erase(key);
      return false;
    }
    if (state.queued.empty()) turns_.push_back(key);
    state.queued.push_back(std::move(job));
    ++queued_;
    return true;
  }

  // The next job that may run now, taken fairly across keys and counted as running; nullopt
  // when none may.
  std::optional<std::pair<std::string, Job>> takeRunnable() {
    if (running_ >= limits_.maxRunning) return std::nullopt;
    for (auto turn = turns_.begin(); turn != turns_.end(); ++turn) {
      KeyState& state = keys_.at(*turn);
      if (state.running >= limits_.perKeyRunning) continue;
      std::pair<std::string, Job> taken{*turn, std::move(state.queued.front())};
      state.queued.pop_front();
      --queued_;
      ++state.running;
      ++running_;
      turns_.erase(turn);
      if (!state.queued.empty()) turns_.push_back(taken.first);  // the key waits for its next turn
      return taken;
    }
    return std::nullopt;
  }

  // A job of the key taken by takeRunnable() has ended.
  void finished(const std::string& key) {
    const auto found = keys_.find(key);
    if (found == keys_.end() || found->second.running == 0) return;
    --found->second.running;
    --running_;
    if (found->second.queued.empty() && found->second.running == 0) keys_.erase(found);
  }

  // Removes every waiting job and hands them back (to be dropped outside the owner's lock).
  std::vector<Job> takeQueued() {
    std::vector<Job> jobs;
    for (auto it = keys_.begin(); it != keys_.end();) {
      for (Job& job : it->second.queued) jobs.push_back(std::move(job));
      it->second.queued.clear();
      it = it->second.running == 0 ? keys_.erase(it) : std::next(it);
    }
    turns_.clear();
    queued_ = 0;
    return jobs;
  }

  std::size_t running() const { return running_; }
  std::size_t queued() const { return queued_; }

 private:
  struct KeyState {
    std::deque<Job> queued;
    std::size_t running = 0;
  };

  HostQueueLimits limits_;
  std::map<std::string, KeyState> keys_;  // a key leaves when it has nothing queued or running
  std::deque<std::string> turns_;         // keys with queued jobs, in the order they are served
  std::size_t queued_ = 0;
  std::size_t running_ = 0;
};

}  // namespace ixo
