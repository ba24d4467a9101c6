#include "state/event_outbox.hpp"

#include <utility>

#include "state/app_state.hpp"
#include "state/events.hpp"

namespace pylonne {

bool EventOutbox::push(Event event) {
  std::lock_guard lock(mutex_);
  seal_waiting_lists();
  queue_.push_back({std::move(event), false, std::nullopt});
  return wake_if_ready();
}

bool EventOutbox::frames_changed(std::string_view sessionId) {
  std::lock_guard lock(mutex_);
  // An open one waiting will be made with this change in it.
  if (open_.contains(sessionId)) return false;
  open_.emplace(sessionId);
  queue_.push_back(
      {Event{std::string(kFramesUpdated), std::string(sessionId), {}}, true, std::nullopt});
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
      // the one being made may already hold: never one too few.
      if (!item.sealed) open_.erase(item.event.sessionId);
      making_ = true;
      making_seal_ = item.sealed;
      if (acknowledges_) in_flight_.insert(item.event.sessionId);
    }
    const std::string& id = item.event.sessionId;
    std::optional<std::uint64_t> seal = item.sealed;
    for (;;) {
      std::optional<FrameTexts> texts = session_texts(state, id, seal);
      std::lock_guard lock(mutex_);
      // An event queued while the list was made goes behind it, so the list
      // must not hold what was logged after that event.
      if (making_seal_ != seal && texts && texts->last_seq() >= making_seal_) {
        seal = making_seal_;
        continue;
      }
      making_ = false;
      making_seal_.reset();
      if (texts) {
        ++builds_;
        Payload payload = frames_updated_payload(std::move(*texts), id);
        return Delivery{std::move(item.event.name), std::move(item.event.sessionId),
                        std::move(payload)};
      }
      // The session is gone: nothing to tell.
      in_flight_.erase(id);
      break;
    }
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

void EventOutbox::seal_waiting_lists() {
  const std::uint64_t mark = seq_mark();
  // The open lists are those queued since the last other event: the tail.
  for (auto it = queue_.rbegin(); it != queue_.rend() && it->frames && !it->sealed; ++it) {
    it->sealed = mark;
  }
  open_.clear();
  if (making_ && !making_seal_) making_seal_ = mark;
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
