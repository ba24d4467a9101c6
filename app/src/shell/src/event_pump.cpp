#include "shell/event_pump.hpp"

#include <utility>

#include "shell/bridge_protocol.hpp"

namespace pylonne::shell {

EventPump::EventPump(std::function<AppState*()> state, std::function<void(PageMessage)> hand_over)
    : state_(std::move(state)), hand_over_(std::move(hand_over)), worker_([this] { run(); }) {}

EventPump::~EventPump() {
  stop();
}

void EventPump::push(Event event) {
  if (outbox_.push(std::move(event))) wake();
}

void EventPump::frames_changed(std::string_view sessionId) {
  if (outbox_.frames_changed(sessionId)) wake();
}

void EventPump::delivered(const PageMessage& message) {
  if (outbox_.delivered(message.name, message.sessionId)) wake();
}

void EventPump::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void EventPump::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_one();
}

void EventPump::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return woken_ || stopping_; });
      if (stopping_) return;
      woken_ = false;
    }
    AppState* state = state_();
    while (auto taken = outbox_.next(state ? *state : none_)) {
      // The only copy of a whole log the window makes: its message text.
      PageMessage message{taken->name, taken->sessionId,
                          taken->payload.text(event_message_head(taken->name), "}")};
      taken.reset();
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      hand_over_(std::move(message));
    }
  }
}

}  // namespace pylonne::shell
