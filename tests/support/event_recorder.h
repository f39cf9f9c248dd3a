// A recording EventPoster for tests: keeps every posted event and lets a test wait for one,
// by its text or, split into name and payload, by its position.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/event_poster.h"

namespace ixo::test {

// One posted event {"ev":"<name>","payload":<payload>}, split.
struct Event {
  std::string name;
  std::string payload;
};

inline Event splitEvent(const std::string& json) {
  const std::size_t nameEnd = json.find("\",\"payload\":");
  if (json.rfind("{\"ev\":\"", 0) == 0 && nameEnd != std::string::npos && json.back() == '}') {
    return {json.substr(7, nameEnd - 7), json.substr(nameEnd + 12, json.size() - nameEnd - 13)};
  }
  return {"<malformed>", json};
}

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

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // The events split into name and payload.
  std::vector<Event> parsed() const {
    std::vector<Event> all;
    for (const auto& e : events()) all.push_back(splitEvent(e));
    return all;
  }

  // Waits until an event at position `from` or later matches; returns its position, or -1 after
  // the timeout.
  int waitForEvent(const std::function<bool(const Event&)>& match, int timeoutMs = 10000,
                   std::size_t from = 0) const {
    std::unique_lock lock(mutex_);
    std::size_t next = from;
    int found = -1;
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (; next < events_.size(); ++next) {
        if (match(splitEvent(events_[next]))) {
          found = static_cast<int>(next);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  int waitForEvent(const std::string& name, int timeoutMs = 10000, std::size_t from = 0) const {
    return waitForEvent([&](const Event& e) { return e.name == name; }, timeoutMs, from);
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
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace ixo::test
