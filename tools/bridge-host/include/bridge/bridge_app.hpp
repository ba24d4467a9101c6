#pragma once
// The bridge's application handle: it owns the AppState and hands every event
// to every connected client, each of which has an outbox of its own.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_handle.hpp"
#include "state/app_state.hpp"

namespace bridge {

// A connected client as the emitters see it. Neither call may wait: both come
// with the `app` lock held.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void push(const pylonne::Event& event) = 0;
  virtual void frames_changed(std::string_view session_id) = 0;
};

class BridgeApp : public pylonne::AppHandle, public std::enable_shared_from_this<BridgeApp> {
 public:
  // A new handle, already stored in its own state's `app` slot.
  static std::shared_ptr<BridgeApp> create();
  // Empties the `app` slot, which holds the handle itself, so it can be freed.
  void release();

  pylonne::AppState& app_state() override { return state_; }
  std::optional<std::string> emit(pylonne::Event event) override;
  void frames_changed(std::string_view session_id) override;

  void attach(std::weak_ptr<EventSink> sink);

 private:
  BridgeApp() = default;
  template <class Fn>
  void for_each_sink(Fn fn);

  pylonne::AppState state_;
  std::mutex sinks_mutex_;
  std::vector<std::weak_ptr<EventSink>> sinks_;
};

}  // namespace bridge
