#include "common/task_threads.h"

#include <system_error>
#include <utility>

namespace ixo {

TaskThreads::~TaskThreads() { stop(); }

void TaskThreads::joinFinishedLocked() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (!it->finished) {
      ++it;
      continue;
    }
    it->thread.join();  // the task has returned; its thread is only ending
    it = running_.erase(it);
  }
}

bool TaskThreads::start(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return false;
  joinFinishedLocked();
  running_.emplace_back();
  const auto entry = std::prev(running_.end());
  try {
    entry->thread = std::thread([this, entry, token = stop_.get_token(), task = std::move(task)]() mutable {
      task(token);
      task = nullptr;  // what the task holds is released before its owner may go
      std::lock_guard<std::mutex> done(mutex_);
      entry->finished = true;
    });
  } catch (const std::system_error&) {
    running_.erase(entry);  // no thread: nothing runs, nothing is kept
    return false;
  }
  return true;
}

void TaskThreads::stop() {
  std::list<Running> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    running.swap(running_);
  }
  stop_.request_stop();  // the tasks' stop callbacks run here, on this thread
  // Joined without the lock: a task takes it to say it has finished.
  for (Running& each : running) each.thread.join();
}

}  // namespace ixo
