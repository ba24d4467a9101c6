#pragma once
// The program as start-up wires it (the embedded page, the twelve commands,
// AppState and the setup hook) inside the window-test harness, so a test can
// drive the real page from its driver thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "page_driver.hpp"
#include "shell_harness.hpp"
#include "state/app_state.hpp"

namespace pylonne::testing {

using shell::testing::Harness;
using namespace std::chrono_literals;

class RealPage {
 public:
  // `hooks` replaces the desktop's save dialog and URL opener where set.
  // Without `fallback`, the setup hook stores the handle as the program's
  // does but starts no 4 s reveal, so only the page can show the window.
  explicit RealPage(shell::FacilityHooks hooks = {}, bool fallback = true);

  // Runs `driver` beside the event loop; the loop ends when it returns.
  void drive(const std::function<void()>& driver, std::chrono::seconds limit = 120s);

  shell::WebviewWindow& main();

  // The page's first window_ready: when it came, counted from the setup
  // hook's run, and whether the window was visible just before and just
  // after the command ran.
  struct Reveal {
    std::chrono::milliseconds since_setup{};
    bool visible_before = false;
    bool visible_after = false;
  };
  std::optional<Reveal> first_window_ready() const;

 private:
  Harness harness_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> setup_ran_;
  std::optional<Reveal> reveal_;
};

}  // namespace pylonne::testing
