#pragma once
// The setup hook and the window-reveal fallback it starts.
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace pylonne {

// Run once by the shell on the main thread once the window `main` exists:
// stores the application handle in AppState and starts the reveal thread.
// Never reports a failure; a broken invariant throws.
std::optional<std::string> setup_hook(shell::App& app);

// Body of the reveal thread: after 4 s, shows and focuses the window `main`
// if it is still hidden. Swallows every error.
void show_window_fallback(std::shared_ptr<shell::App> app) noexcept;

}  // namespace pylonne
