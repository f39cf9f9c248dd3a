// The one way work reaches a host's UI thread from any thread, with one liveness rule: a task
// runs only while the queue it was posted to is open. The owner (the main window, the page)
// opens its queue when it exists and closes it on the UI thread when it goes, before the object
// is destroyed; from then on post() returns false and tasks already queued are dropped without
// running. Copies share one queue, so a thread that may outlive the owner keeps a copy instead
// of a reference to the owner.
//
// A task posted after close() is still handed to the loop when the loop takes it, so that what
// it captures is released on the UI thread; it never runs. When the hand-over fails (Win32: the
// window is gone), the task is destroyed at once on the posting thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/event_poster.h"

namespace ixo {

class UiQueue {
 public:
  using Task = std::function<void()>;
  // The host's hand-over to its UI loop (Win32: a message posted to the window; GTK: an idle
  // source of the main context). Returns false when the task could not be queued.
  using Deliver = std::function<bool(Task task)>;

  UiQueue() = default;  // closed: every post returns false
  explicit UiQueue(Deliver deliver);

  // Any thread. False when the task will not run: the queue is closed or the hand-over failed.
  bool post(Task task) const;
  // A poster of page events that hands each event to deliverEvent on the UI thread.
  EventPoster poster(std::function<void(const std::string& eventJson)> deliverEvent) const;
  // UI thread; idempotent.
  void close() const;
  bool isOpen() const;

 private:
  struct State {
    std::atomic<bool> open{true};
    Deliver deliver;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ixo
