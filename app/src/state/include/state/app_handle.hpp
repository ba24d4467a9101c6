#pragma once
// What the session layer needs of the window shell's application handle. The
// shell implements it; tests implement it to record events.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pylonne {

struct AppState;

// One event for the page. `payload` is the compact JSON text of the payload
// object; `sessionId` names the session it concerns.
struct Event {
  std::string name;
  std::string sessionId;
  std::string payload;
};

// Both hand-overs are called with the `app` lock held and must not wait for
// the page; a receiver queues them in an EventOutbox.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The one managed AppState; a shell without one stops the program.
  virtual AppState& app_state() = 0;

  // A finished event. Returns the error text when it cannot deliver.
  virtual std::optional<std::string> emit(Event event) = 0;

  // The frame log of `sessionId` has changed, so a "frames-updated" is due;
  // each receiver builds it when it takes it.
  virtual void frames_changed(std::string_view sessionId) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace pylonne
