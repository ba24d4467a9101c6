#include "state/event_outbox.hpp"

#include <utility>

#include "state/events.hpp"

namespace pylonne {

bool EventOutbox::push(Event event) {
  std::lock_guard lock(mutex_);
  queue_.push_back({std::move(event), false});
  return wake_if_ready();
}

bool EventOutbox::frames_changed(std::string_view sessionId) {
  std::lock_guard lock(mutex_);
  // One already waiting will be built with this change in it.
  if (waiting_frames_.contains(sessionId)) return false;
  waiting_frames_.emplace(sessionId);
  queue_.push_back({Event{std::string(kFramesUpdated), std::string(sessionId), {}}, true});
  return wake_if_ready();
}

std::optional<Delivery> EventOutbox::next(AppState& state) {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (!head_ready()) {
        idle_ = true;
        return std::nullopt;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      if (!item.frames) {
        return Delivery{std::move(item.event.name), std::move(item.event.sessionId),
                        Payload(std::move(item.event.payload))};
      }
      // From here a change of this list queues a new "frames-updated", which
      // the one being built may already hold: never one too few.
      waiting_frames_.erase(item.event.sessionId);
      if (acknowledges_) in_flight_.insert(item.event.sessionId);
    }
    std::optional<Payload> payload = build_frames_updated(state, item.event.sessionId);
    std::lock_guard lock(mutex_);
    if (payload) {
      ++builds_;
      return Delivery{std::move(item.event.name), std::move(item.event.sessionId),
                      std::move(*payload)};
    }
    // The session is gone: nothing to tell.
    in_flight_.erase(item.event.sessionId);
  }
}

bool EventOutbox::delivered(std::string_view name, std::string_view sessionId) {
  if (name != kFramesUpdated) return false;
  std::lock_guard lock(mutex_);
  if (auto it = in_flight_.find(sessionId); it != in_flight_.end()) in_flight_.erase(it);
  return wake_if_ready();
}

std::size_t EventOutbox::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t EventOutbox::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

bool EventOutbox::head_ready() const {
  if (queue_.empty()) return false;
  const Item& head = queue_.front();
  return !(head.frames && in_flight_.contains(head.event.sessionId));
}

bool EventOutbox::wake_if_ready() {
  if (!idle_ || !head_ready()) return false;
  idle_ = false;
  return true;
}

}  // namespace pylonne
