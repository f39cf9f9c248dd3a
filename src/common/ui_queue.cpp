/*
 * Wraps each task in a check of the shared open flag and passes it to the host's deliver function,
 * which brings it to the UI thread.
 */
#include "common/ui_queue.h"

namespace ixo {

UiQueue::UiQueue(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

bool UiQueue::post(Task task) const {
  if (!state_) return false;
  const bool open = isOpen();
  const bool handedOver = state_->deliver([state = state_, task = std::move(task)] {
    // Read again when the task runs, because close() may have come after post(); the captured
    // state keeps the flag alive without the queue.
    if (state->open.load()) task();
  });
  return open && handedOver;
}

EventPoster UiQueue::poster(std::function<void(const std::string& eventJson)> deliverEvent) const {
  return [queue = *this, deliverEvent = std::move(deliverEvent)](std::string eventJson) {
    return queue.post([deliverEvent, eventJson = std::move(eventJson)] { deliverEvent(eventJson); });
  };
}

void UiQueue::close() const {
  if (state_) state_->open.store(false);
}

bool UiQueue::isOpen() const { return state_ && state_->open.load(); }

}  // namespace ixo
