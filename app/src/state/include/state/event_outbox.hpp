#pragma once
// The events on their way to one receiver: the page in the window, or one
// client of the bridge host. Both deliver through this and nothing else.
//
// A "frames-updated" carries a session's whole log, so only the newest list of
// a session matters. Logging a frame only tells the outbox that the session's
// list has changed; the list is built, from the records' stored texts, when
// the receiver takes the event. So the queue holds at most one
// "frames-updated" per session, and a receiver costs one build per event it
// takes, however fast a station sends. The list comes in pieces (Payload): the
// window joins them once, the bridge host sends them as they are.
//
// Order, the one rule: every other event ("session-updated") is kept, in the
// order emitted. A session's "frames-updated" that is waiting keeps its place
// when the list changes again. Since its list is built when it is taken, it
// carries every frame logged before any event queued behind it, and the last
// one taken carries the newest list.
//
// A receiver that acknowledges (the page's handler has returned) has at most
// one "frames-updated" per session in flight. While one is, the next one of
// that session waits at the head of the queue and nothing passes it.
//
// Locks: the emitters call in with `app` held; the outbox's own lock comes
// after it. `next` takes the outbox's lock and the sessions lock one after the
// other, never both, so a receiver may take events while an emitter holds
// `app`, even on the emitter's own thread.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "state/app_handle.hpp"
#include "state/payload.hpp"

namespace pylonne {

struct AppState;

// An event as a receiver takes it.
struct Delivery {
  std::string name;
  std::string sessionId;
  Payload payload;
};

class EventOutbox {
 public:
  enum class Receiver {
    Acknowledging,  // tells `delivered` when it has handled a "frames-updated"
    Streaming,      // takes the next event once it has sent the last one
  };

  explicit EventOutbox(Receiver receiver) : acknowledges_(receiver == Receiver::Acknowledging) {}
  EventOutbox(const EventOutbox&) = delete;
  EventOutbox& operator=(const EventOutbox&) = delete;

  // Any thread; never waits. Each returns true when the receiver ran dry
  // before and must be woken to take events again.
  bool push(Event event);
  bool frames_changed(std::string_view sessionId);

  // The receiver's thread: the next event to hand over, a "frames-updated"
  // with its list made now from `state`, or nothing when none is ready.
  std::optional<Delivery> next(AppState& state);

  // An acknowledging receiver has handled the event `name` of `sessionId`.
  // True when it must be woken.
  bool delivered(std::string_view name, std::string_view sessionId);

  // Events waiting, a "frames-updated" counting once.
  std::size_t waiting() const;
  // Whole-log payloads made so far.
  std::size_t builds() const;

 private:
  struct Item {
    Event event;
    bool frames = false;  // its payload is built when it is taken
  };
  bool head_ready() const;
  bool wake_if_ready();

  const bool acknowledges_;
  mutable std::mutex mutex_;
  std::deque<Item> queue_;
  std::set<std::string, std::less<>> waiting_frames_;  // sessions with a "frames-updated" queued
  std::set<std::string, std::less<>> in_flight_;
  bool idle_ = true;  // the receiver found nothing ready and waits to be woken
  std::size_t builds_ = 0;
};

}  // namespace pylonne
