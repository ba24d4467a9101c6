#pragma once
// The setup hook and the window-reveal fallback it starts.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace pylonne {

// Run once by the shell on the main thread once the window `main` exists:
// stores the application handle in AppState and starts the reveal thread.
// Never reports a failure; a broken invariant throws.
std::optional<std::string> setup_hook(shell::App& app);

// The reveal thread's stack: the thread facility's default, 2 MiB, whatever
// stack limit the process inherited.
inline constexpr std::size_t kRevealThreadStack = std::size_t{2} << 20;

// Starts `body` on a new detached, unnamed thread with a stack of
// `stack_size` bytes. Throws std::system_error when the system refuses the
// thread; `body` (and all it owns) is released by then. Whatever `body`
// throws ends its thread alone.
void start_detached_thread(std::function<void()> body, std::size_t stack_size);

// Body of the reveal thread: after 4 s, shows and focuses the window `main`
// if it is still hidden. Swallows every error.
void show_window_fallback(std::shared_ptr<shell::App> app) noexcept;

}  // namespace pylonne
