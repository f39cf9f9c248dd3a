/*
 * Runs submitted jobs on threads started on demand, under one mutex that guards the queues,
 * counters and thread list. A submitted job goes into its key's queue, and a worker takes it from
 * there while waiting on the condition variable. A key stands in turns_ exactly once while it has
 * queued jobs, and queued_ is the sum of the queue sizes, so code that changes a queue must keep
 * both in step. Jobs run and are destroyed with the mutex released.
 */
#include "relay/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace ixo {

// Zero threads or zero running jobs per key would leave queued jobs waiting forever, so both are
// raised to 1. The queue limits stay as given; as each job passes through a queue, a 0 there
// refuses every submission.
WorkerPool::WorkerPool(const Limits& limits) : limits_{std::max<std::size_t>(limits.maxThreads, 1),
                                                      std::max<std::size_t>(limits.perKeyRunning, 1),
                                                      limits.perKeyQueued, limits.totalQueued} {}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::trySubmit(const std::string& key, std::function<void()> job) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_ || queued_ >= limits_.totalQueued) return false;
  KeyState& state = keys_[key];
  if (state.queued.size() >= limits_.perKeyQueued) {
    // Only a per-key limit of 0 gets here with an empty queue; the entry that keys_[key] may just
    // have made is removed again.
    if (state.queued.empty() && state.running == 0) keys_.erase(key);
    return false;
  }
  if (state.queued.empty()) turns_.push_back(key);
  state.queued.push_back(std::move(job));
  ++queued_;
  // Start a thread when the runnable jobs outnumber the idle threads.
  if (idle_ < runnableCount() && threads_.size() < limits_.maxThreads) {
    try {
      threads_.emplace_back([this] { workerLoop(); });
      // Counted here, before the new thread can get the lock, so that the next submission does not
      // start another thread for the same job.
      ++idle_;
    } catch (const std::system_error&) {
      if (threads_.empty()) {  // nobody would ever run the job
        // The lock has been held since the push, so the last job is still this one. With other
        // threads alive the failure is ignored and the job waits for one of them.
        state.queued.pop_back();
        --queued_;
        if (state.queued.empty()) turns_.erase(std::find(turns_.begin(), turns_.end(), key));
        if (state.queued.empty() && state.running == 0) keys_.erase(key);
        return false;
      }
    }
  }
  wake_.notify_one();
  return true;
}

// Counts the jobs that could start now, not all queued ones: with a limit of 6, a key with 4
// running and 5 queued adds 2.
std::size_t WorkerPool::runnableCount() const {
  std::size_t count = 0;
  for (const std::string& key : turns_) {
    const KeyState& state = keys_.at(key);
    if (state.running < limits_.perKeyRunning)
      count += std::min(state.queued.size(), limits_.perKeyRunning - state.running);
  }
  return count;
}

// Serves the first key in turn that is below its running limit; keys at the limit keep their
// place. With A holding two jobs and B one, the order is A, B, A.
bool WorkerPool::takeRunnable(std::string& key, std::function<void()>& job) {
  for (auto turn = turns_.begin(); turn != turns_.end(); ++turn) {
    KeyState& state = keys_.at(*turn);
    if (state.running >= limits_.perKeyRunning) continue;
    key = *turn;
    job = std::move(state.queued.front());
    state.queued.pop_front();
    --queued_;
    ++state.running;
    turns_.erase(turn);
    if (!state.queued.empty()) turns_.push_back(key);  // the key waits for its next turn
    return true;
  }
  return false;
}

void WorkerPool::close() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // The key entries stay, because a worker still running a job looks its key up afterwards.
    for (auto& [key, state] : keys_) {
      for (auto& job : state.queued) dropped.push_back(std::move(job));
      state.queued.clear();
    }
    turns_.clear();
    queued_ = 0;
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: a job's captures may do anything when destroyed
}

void WorkerPool::shutdown() {
  close();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Joined outside the lock, which the workers need in order to finish. No thread can be added
    // after the swap, since stopping_ is set, and a second call finds an empty list.
    threads.swap(threads_);
  }
  for (std::thread& thread : threads)
    if (thread.joinable()) thread.join();
}

void WorkerPool::workerLoop() {
  std::unique_lock<std::mutex> guard(lock_);
  std::string key;
  std::function<void()> job;
  for (;;) {
    // The predicate has a side effect: when it is true without stopping_, the job has already left
    // its queue and counts as running.
    wake_.wait(guard, [&] { return stopping_ || takeRunnable(key, job); });
    if (stopping_) return;
    --idle_;
    guard.unlock();
    job();
    // Destroys the captures before the lock is taken again.
    job = nullptr;
    guard.lock();
    ++idle_;
    KeyState& state = keys_.at(key);
    --state.running;
    if (state.queued.empty() && state.running == 0) keys_.erase(key);
    else if (!state.queued.empty()) wake_.notify_one();  // a job of this key may run now
  }
}

}  // namespace ixo
