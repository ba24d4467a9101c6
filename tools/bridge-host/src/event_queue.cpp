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

std::optional<std::string> EventQueue::pop(pylonne::AppState& state) {
  {
    std::lock_guard lock(mutex_);
    if (!replies_.empty()) {
      std::string text = std::move(replies_.front());
      replies_.pop_front();
      return text;
    }
  }
  auto event = outbox_.next(state);
  if (!event) return std::nullopt;
  return event_message(event->name, event->payload);
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return replies_.size() + outbox_.waiting();
}

std::size_t EventQueue::high_water() const {
  std::lock_guard lock(mutex_);
  return high_water_;
}

void EventQueue::track() {
  std::lock_guard lock(mutex_);
  high_water_ = std::max(high_water_, replies_.size() + outbox_.waiting());
}

}  // namespace bridge
