#pragma once
// One client's outgoing messages. A "frames-updated" event carries a session's
// whole log, so a client that reads slower than a station sends would queue
// without bound; instead each client keeps at most one unsent "frames-updated"
// per session. Nothing is lost: the newer log holds the older one whole.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

using SharedText = std::shared_ptr<const std::string>;

class EventQueue {
 public:
  // Replies and every other event: never dropped, always at the end.
  void push(SharedText text);
  // A session's newest log: replaces an unsent one of the same session and
  // takes its turn at the end of the queue.
  void push_frames(const std::string& session_id, SharedText text);
  // The next message to send, whole; nothing when the queue is empty.
  std::optional<SharedText> pop();

  std::size_t size() const;
  // The most messages the queue has held at once.
  std::size_t high_water() const;

 private:
  struct Item {
    std::optional<std::string> frames_of;  // the session, for a "frames-updated"
    SharedText text;
  };
  void append(Item item);

  mutable std::mutex mutex_;
  std::deque<Item> items_;
  std::size_t high_water_ = 0;
};

}  // namespace bridge
