#pragma once
// One client's outgoing messages: the replies to its calls, and the session
// layer's events through the client's outbox, which keeps at most one unsent
// "frames-updated" per session between two other events and makes it only
// when it is the next message to write. A message stays in pieces, so a whole
// log goes out straight from the log's blocks. Replies go first: they are
// small, and the page waits for them.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_handle.hpp"
#include "state/event_outbox.hpp"

namespace pylonne {
struct AppState;
}

namespace bridge {

class EventQueue {
 public:
  void push_reply(std::string text);
  // Any thread; each returns true when the writer ran dry and must be woken.
  bool push_event(pylonne::Event event);
  bool frames_changed(std::string_view session_id);

  // The writer: the next message to send, whole, a "frames-updated" made
  // from `state` now; nothing when none is ready.
  std::optional<pylonne::Payload> pop(pylonne::AppState& state);

  std::size_t size() const;
  // The most messages the queue has held at once.
  std::size_t high_water() const;
  // Whole-log payloads made so far.
  std::size_t builds() const { return outbox_.builds(); }

 private:
  void track();

  mutable std::mutex mutex_;
  std::deque<std::string> replies_;
  pylonne::EventOutbox outbox_{pylonne::EventOutbox::Receiver::Streaming};
  std::size_t high_water_ = 0;
};

}  // namespace bridge
