#include "shell/event_pump.hpp"

#include <algorithm>
#include <utility>

namespace pylonne::shell {

namespace {
bool is_frames(const Event& e) {
  return e.name == kFramesUpdated;
}
}  // namespace

bool EventPump::push(Event event) {
  std::lock_guard lock(mutex_);
  if (is_frames(event)) {
    // A queued one of the same session has not reached the page yet: the newer
    // list supersedes it in its place.
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Event& q) {
      return is_frames(q) && q.sessionId == event.sessionId;
    });
    if (it != queue_.end()) {
      it->payload = std::move(event.payload);
      return false;
    }
  }
  queue_.push_back(std::move(event));
  if (drain_scheduled_ || is_blocked(queue_.front())) return false;
  drain_scheduled_ = true;
  return true;
}

std::vector<Event> EventPump::take_ready() {
  std::lock_guard lock(mutex_);
  drain_scheduled_ = false;
  std::vector<Event> ready;
  while (!queue_.empty() && !is_blocked(queue_.front())) {
    if (is_frames(queue_.front())) in_flight_.insert(queue_.front().sessionId);
    ready.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return ready;
}

bool EventPump::delivered(const Event& event) {
  std::lock_guard lock(mutex_);
  if (!is_frames(event)) return false;
  in_flight_.erase(event.sessionId);
  if (drain_scheduled_ || queue_.empty() || is_blocked(queue_.front())) return false;
  drain_scheduled_ = true;
  return true;
}

std::size_t EventPump::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool EventPump::is_blocked(const Event& event) const {
  return is_frames(event) && in_flight_.contains(event.sessionId);
}

}  // namespace pylonne::shell
