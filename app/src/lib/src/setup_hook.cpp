#include "lib/setup_hook.hpp"

#include <pthread.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "state/app_state.hpp"

namespace pylonne {

std::optional<std::string> setup_hook(shell::App& app) {
  AppState& state = get_app_state(app);
  auto stored = app.handle();
  {
    // The only writer of `app`, and it takes nothing else while it holds it.
    std::lock_guard lock(state.app_mutex);
    state.app.reset();
    state.app = std::move(stored);
  }
  // Detached on purpose: nothing waits for the reveal thread or stops it.
  try {
    start_detached_thread(
        [handle = app.handle()]() mutable { show_window_fallback(std::move(handle)); },
        kRevealThreadStack);
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("failed to spawn the window-reveal thread: ") + e.what() +
                             " (os error " + std::to_string(e.code().value()) + ")");
  }
  return std::nullopt;
}

void start_detached_thread(std::function<void()> body, std::size_t stack_size) {
  auto start = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        +[](void* data) -> void* {
          std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
          try {
            (*run)();
          } catch (...) {
            // Nobody reads the thread's outcome.
          }
          return nullptr;
        },
        start.get());
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread");
  (void)start.release();  // the thread owns it now
}

void show_window_fallback(std::shared_ptr<shell::App> app) noexcept {
  try {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    if (auto window = app->get_webview_window("main")) {
      auto visible = window->is_visible();
      // A failed query counts as nothing to do, not as hidden.
      if (std::holds_alternative<bool>(visible) && !std::get<bool>(visible)) {
        (void)window->show();
        (void)window->set_focus();
      }
      window.reset();
    }
  } catch (...) {
    // The reveal is a convenience: its failure must not touch the program.
  }
  app.reset();
}

}  // namespace pylonne
