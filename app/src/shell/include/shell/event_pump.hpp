#pragma once
// Carries events from any thread to the page in order, without ever making the
// emitter wait, and with bounded memory however fast a session logs frames.
//
// "frames-updated" carries a session's whole log, so only the newest one of a
// session matters: at most one per session is in flight (handed to the page,
// its handler not yet returned), and a newer one waits as that session's one
// pending event, replacing an older pending one. Other events are never dropped.
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "state/app_handle.hpp"

namespace pylonne::shell {

inline constexpr const char* kFramesUpdated = "frames-updated";

class EventPump {
 public:
  // Any thread. True when the caller must schedule a drain on the main thread.
  bool push(Event event);

  // Main thread: the events to hand over now, in order. Stops at a
  // "frames-updated" whose session still has one in flight; those handed out
  // count as in flight until `delivered`.
  std::vector<Event> take_ready();

  // Main thread: the page's handler for `event` has returned (or failed).
  // True when the caller must schedule a drain.
  bool delivered(const Event& event);

  std::size_t queued() const;

 private:
  bool is_blocked(const Event& event) const;

  mutable std::mutex mutex_;
  std::deque<Event> queue_;
  std::set<std::string> in_flight_;  // sessions with a "frames-updated" in flight
  bool drain_scheduled_ = false;
};

}  // namespace pylonne::shell
