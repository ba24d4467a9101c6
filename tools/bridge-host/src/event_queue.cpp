#include "bridge/event_queue.hpp"

#include <algorithm>

namespace bridge {

void EventQueue::append(Item item) {
  items_.push_back(std::move(item));
  high_water_ = std::max(high_water_, items_.size());
}

void EventQueue::push(SharedText text) {
  std::lock_guard lock(mutex_);
  append({std::nullopt, std::move(text)});
}

void EventQueue::push_frames(const std::string& session_id, SharedText text) {
  std::lock_guard lock(mutex_);
  const auto older = std::find_if(items_.begin(), items_.end(),
                                  [&](const Item& item) { return item.frames_of == session_id; });
  if (older != items_.end()) items_.erase(older);
  append({session_id, std::move(text)});
}

std::optional<SharedText> EventQueue::pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  auto text = std::move(items_.front().text);
  items_.pop_front();
  return text;
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::size_t EventQueue::high_water() const {
  std::lock_guard lock(mutex_);
  return high_water_;
}

}  // namespace bridge
