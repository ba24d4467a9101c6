#pragma once
// The events on their way to one receiver: the page in the window, or one
// client of the bridge host. Both deliver through this and nothing else.
//
// A "frames-updated" carries a session's whole log, so only the newest list of
// a session matters. Logging a frame only tells the outbox that the session's
// list has changed; the list is made, from the records' stored texts, when
// the receiver takes the event. So a session has at most one open
// "frames-updated" waiting, and a receiver costs one list per event it takes,
// however fast a station sends. The list comes in pieces (Payload): the window
// joins them once, the bridge host sends them as they are.
//
// Order: what the receiver is told follows the order in which things
// happened. Every other event ("session-updated") is kept, in the order
// emitted. A list handed over before such an event E holds no record logged
// after E was queued, and one handed over after E holds every record logged
// before it. So queueing E seals each "frames-updated" waiting ahead of it, of
// whatever session: that list will be made of the records whose seq is below
// the mark read then (seq_mark), and a later change of its session queues a new
// open one behind E. Between two other events a session thus has at most one
// list waiting. A list being made while E is queued is sealed the same way,
// and made again when it already holds a record logged after E.
//
// A cleared log (clear_frames) tells no receiver. A sealed list is made of
// the records logged before its seal that are still in the log: after a clear
// since the seal, none of them, and never one logged after the seal. Such a
// record queues an open list behind E, made when it is taken, so the last list
// taken is still the whole log.
//
// A receiver that acknowledges (the page's handler has returned) has at most
// one "frames-updated" per session in flight. While one is, the next one of
// that session waits at the head of the queue and nothing passes it.
//
// Locks: the emitters call in with `app` held; the outbox's own lock comes
// after it. `next` takes the outbox's lock and the sessions lock one after the
// other, never both, so a receiver may take events while an emitter holds
// `app`, even on the emitter's own thread. `next` has one caller at a time.
#include <cstddef>
#include <cstdint>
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
  // Whole-log payloads made so far. One made again because an event sealed it
  // meanwhile counts once: only its block pointers were taken twice.
  std::size_t builds() const;

 private:
  struct Item {
    Event event;
    bool frames = false;  // its payload is made when it is taken
    // A sealed list: made of the records whose seq is below this.
    std::optional<std::uint64_t> sealed;
  };
  void seal_waiting_lists();
  bool head_ready() const;
  bool wake_if_ready();

  const bool acknowledges_;
  mutable std::mutex mutex_;
  std::deque<Item> queue_;
  std::set<std::string, std::less<>> open_;  // sessions with an open "frames-updated" queued
  std::set<std::string, std::less<>> in_flight_;
  bool making_ = false;                     // `next` is making a list
  std::optional<std::uint64_t> making_seal_;  // and an event has sealed it meanwhile
  bool idle_ = true;  // the receiver found nothing ready and waits to be woken
  std::size_t builds_ = 0;
};

}  // namespace pylonne
