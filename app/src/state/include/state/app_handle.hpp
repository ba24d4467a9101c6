#pragma once
// What the session layer needs of the window shell's application handle. The
// shell implements it; tests implement it to record events.
#include <memory>
#include <optional>
#include <string>

namespace pylonne {

struct AppState;

// One event for the page. `payload` is the compact JSON text of the payload
// object; `sessionId` lets a deliverer coalesce "frames-updated" per session.
struct Event {
  std::string name;
  std::string sessionId;
  std::string payload;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The one managed AppState; a shell without one stops the program.
  virtual AppState& app_state() = 0;

  // Hands the event over without waiting for the page (it is called with both
  // AppState locks held). Returns the error text when it cannot deliver.
  virtual std::optional<std::string> emit(Event event) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace pylonne
