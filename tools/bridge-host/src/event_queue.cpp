/*
 * Queues one client's outgoing messages. Replies sit in a mutex-guarded deque and always go out
 * before events. Events go through the EventOutbox, which is used here without `mutex_`; the
 * outbox both signals when the writer ran dry and builds "frames-updated" payloads only at pop
 * time. track keeps the deepest combined size seen.
 */
#include "bridge/event_queue.hpp"

#include <algorithm>
#include <utility>

#include "bridge/protocol.hpp"

namespace bridge {

void EventQueue::push_reply(std::string text) {
  {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(text));
  }
  track();
}

bool EventQueue::push_event(pylonne::Event event) {
  const bool wake = outbox_.push(std::move(event));
  track();
  return wake;
}

bool EventQueue::frames_changed(std::string_view session_id) {
  const bool wake = outbox_.frames_changed(session_id);
  track();
  return wake;
}

// Replies go first. An event's payload is wrapped as head + payload + "}" without being copied
// into one string.
std::optional<pylonne::Payload> EventQueue::pop(pylonne::AppState& state) {
  {
    std::lock_guard lock(mutex_);
    if (!replies_.empty()) {
      pylonne::Payload reply(std::move(replies_.front()));
      replies_.pop_front();
      return reply;
    }
  }
  // The outbox may build a "frames-updated" from `state` now, so it reflects the frames at send
  // time, not at notification time.
  auto taken = outbox_.next(state);
  if (!taken) return std::nullopt;
  return std::move(taken->payload).wrapped(event_message_head(taken->name), "}");
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return replies_.size() + outbox_.waiting();
}

std::size_t EventQueue::high_water() const {
  std::lock_guard lock(mutex_);
  return high_water_;
}

// Called after every push, so high_water_ counts the moment right after each addition.
void EventQueue::track() {
  std::lock_guard lock(mutex_);
  high_water_ = std::max(high_water_, replies_.size() + outbox_.waiting());
}

}  // namespace bridge
