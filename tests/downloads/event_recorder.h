// A recording EventPoster for tests: keeps every posted event and lets a test wait for one.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/event_poster.h"

namespace ixo::test {

class EventRecorder {
 public:
  EventPoster poster() {
    return [this](std::string event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      changed_.notify_all();
      return true;
    };
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until some event satisfies the predicate; returns it, or "" after the timeout.
  std::string waitFor(const std::function<bool(const std::string&)>& match,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_) {
        if (match(e)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::string waitForText(const std::string& fragment,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return waitFor([&](const std::string& e) { return e.find(fragment) != std::string::npos; },
                   timeout);
  }

  // Waits until at least n events have been posted; false after the timeout.
  bool waitForCount(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace ixo::test
