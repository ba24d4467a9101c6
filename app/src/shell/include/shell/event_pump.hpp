#pragma once
// Carries events from the session threads to the page. The page's outbox
// decides what goes when (at most one "frames-updated" per session in flight
// until the page's handler returns, everything else in order); the pump's
// worker thread takes the events, building each whole log there, and hands
// the finished message texts on. So neither an emitter nor the main thread
// ever builds a payload, and memory stays bounded however fast a session logs.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/event_outbox.hpp"

namespace pylonne::shell {

// A finished event: the text for the page, and what `delivered` needs back.
struct PageMessage {
  std::string name;
  std::string sessionId;
  std::string text;  // {"event": name, "payload": ...}
};

class EventPump {
 public:
  // `state` gives the state to build lists from (null when none is managed);
  // `hand_over` runs on the worker with each message, in order.
  EventPump(std::function<AppState*()> state, std::function<void(PageMessage)> hand_over);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Any thread; never waits.
  void push(Event event);
  void frames_changed(std::string_view sessionId);
  // The page's handler for `message` has returned, or it could not be handed over.
  void delivered(const PageMessage& message);

  // Ends the worker and waits for it; events still waiting are dropped.
  void stop();

  // Events waiting, a "frames-updated" counting once.
  std::size_t waiting() const { return outbox_.waiting(); }

 private:
  void wake();
  void run();

  EventOutbox outbox_{EventOutbox::Receiver::Acknowledging};
  AppState none_;  // no managed state: no session, nothing to build
  std::function<AppState*()> state_;
  std::function<void(PageMessage)> hand_over_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace pylonne::shell
