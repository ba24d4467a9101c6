#pragma once
// The bridge's application handle: it owns the AppState and hands every event
// to every connected client.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/event_queue.hpp"
#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace bridge {

// A connected client as the emitter sees it. `deliver` must not wait: it is
// called with both AppState locks held.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(const pylonne::Event& event, const SharedText& message) = 0;
};

class BridgeApp : public pylonne::AppHandle, public std::enable_shared_from_this<BridgeApp> {
 public:
  // A new handle, already stored in its own state's `app` slot.
  static std::shared_ptr<BridgeApp> create();
  // Empties the `app` slot, which holds the handle itself, so it can be freed.
  void release();

  pylonne::AppState& app_state() override { return state_; }
  std::optional<std::string> emit(pylonne::Event event) override;

  void attach(std::weak_ptr<EventSink> sink);

 private:
  BridgeApp() = default;

  pylonne::AppState state_;
  std::mutex sinks_mutex_;
  std::vector<std::weak_ptr<EventSink>> sinks_;
};

}  // namespace bridge
