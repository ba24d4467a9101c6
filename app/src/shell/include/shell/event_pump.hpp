#pragma once
// Carries events from the session threads to the page. The page's outbox
// decides what goes when (at most one "frames-updated" per session in flight
// until the page's handler returns, everything else in order); the pump's
// worker thread takes the events, building each whole log there, and hands
// the finished message texts on. So neither an emitter nor the main thread
// ever builds a payload, and memory stays bounded however fast a session logs.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/event_outbox.hpp"

namespace pylonne::shell {

// A finished event: the text for the page, and what `delivered` needs back.
//
// A "frames-updated" carries its session's whole log, but the window's door
// keeps the last list it handed to the page, and a log only grows until it is
// cleared. So a list that continues the one the door holds carries only the
// records it adds, and `after` says how many of the door's it keeps; the door
// joins the two and the page still gets a whole list. Moving megabytes into
// the web engine for every frame logged would cost far more than the frame.
struct PageMessage {
  std::string name;
  std::string sessionId;
  std::string text;       // {"event": name, "payload": ...}
  std::size_t after = 0;  // a list: the records of the door's list before those in `text`
};

// How a message fared in the window.
enum class Handed {
  Taken,    // the page's handler has returned
  Lost,     // no page to take it, or the page failed on it
  Refused,  // the door no longer holds the list that the message continues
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
  void delivered(const PageMessage& message, Handed how = Handed::Taken);

  // The page was loaded anew: every session's next list goes whole.
  void page_loaded();

  // Ends the worker and waits for it; events still waiting are dropped.
  void stop();

  // Events waiting, a "frames-updated" counting once.
  std::size_t waiting() const { return outbox_.waiting(); }

 private:
  void wake();
  void run();
  // The message of a list taken from the outbox: only what it adds to the
  // session's list the door holds, when it continues that one.
  PageMessage list_message(Delivery taken);

  EventOutbox outbox_{EventOutbox::Receiver::Acknowledging};
  AppState none_;  // no managed state: no session, nothing to build
  std::function<AppState*()> state_;
  std::function<void(PageMessage)> hand_over_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool stopping_ = false;
  // Where each session's last list handed over ends; a list is only built once
  // the one before it of its session is delivered, so this is the door's.
  std::map<std::string, FrameTexts::Mark, std::less<>> told_;
  std::thread worker_;
};

}  // namespace pylonne::shell
