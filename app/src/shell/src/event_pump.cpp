/*
 * Runs a worker thread that drains an outbox of events and passes each one to hand_over_ as a page
 * message. push and frames_changed wake the worker only when the outbox says something new
 * arrived, and delivered reports how the page took a message. For frames-updated lists, told_
 * remembers the mark of the last list sent to each session, so the next list carries only the
 * texts after it. page_loaded, and any list the page did not take, clear that memory so the next
 * list is sent whole. mutex_ guards woken_, stopping_ and told_.
 */
#include "shell/event_pump.hpp"

#include <utility>

#include "shell/bridge_protocol.hpp"
#include "state/events.hpp"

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

void EventPump::delivered(const PageMessage& message, Handed how) {
  bool woken = false;
  if (how != Handed::Taken && message.name == kFramesUpdated) {
    // Whatever the door holds now, the next list of the session is whole.
    {
      std::lock_guard lock(mutex_);
      if (auto it = told_.find(message.sessionId); it != told_.end()) told_.erase(it);
    }
    // A page that is there but missed the list's start gets the whole list
    // again; one that is gone gets nothing until the log changes.
    if (how == Handed::Refused) woken = outbox_.frames_changed(message.sessionId);
  }
  woken = outbox_.delivered(message.name, message.sessionId) || woken;
  if (woken) wake();
}

void EventPump::page_loaded() {
  std::lock_guard lock(mutex_);
  told_.clear();
}

void EventPump::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  // When stop is reached on the worker thread itself, the join is skipped, because a thread
  // joining itself throws.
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
    // A null state from state_ is read as none_.
    while (auto taken = outbox_.next(state ? *state : none_)) {
      PageMessage message =
          taken->name == kFramesUpdated
              ? list_message(std::move(*taken))
              : PageMessage{taken->name, taken->sessionId,
                            taken->payload.text(event_message_head(taken->name), "}")};
      taken.reset();
      {
        std::lock_guard lock(mutex_);
        // Checked before each handover, so a stop that arrives while messages are still queued
        // ends the loop before the next one is passed on.
        if (stopping_) return;
      }
      hand_over_(std::move(message));
    }
  }
}

PageMessage EventPump::list_message(Delivery taken) {
  const FrameTexts::Mark mark = taken.payload.texts().mark();
  std::optional<FrameTexts> added;
  std::size_t after = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto it = told_.find(taken.sessionId); it != told_.end()) {
      added = taken.payload.texts().after(it->second);
    }
    // after counts the texts the page already holds. For example, a list of 10 texts whose stored
    // mark covers the first 7 sends the 3 new ones with after = 7.
    if (added) after = taken.payload.texts().count() - added->count();
    told_.insert_or_assign(taken.sessionId, mark);
  }
  Payload payload = added ? std::move(taken.payload).with_texts(std::move(*added))
                          : std::move(taken.payload);
  return {std::move(taken.name), std::move(taken.sessionId),
          payload.text(event_message_head(kFramesUpdated), "}"), after};
}

}  // namespace pylonne::shell
