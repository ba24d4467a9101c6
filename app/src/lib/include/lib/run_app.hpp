#pragma once
// The program's start-up: wires the native side together and hands the main
// thread to the window shell's event loop for the rest of the process's life.
#include <functional>

#include "shell/app.hpp"
#include "shell/context.hpp"

namespace pylonne {

// Never returns: the process ends when the window closes, or with exit code
// 101 when start-up fails.
[[noreturn]] void run_app();

using ContextBuilder = std::function<shell::Context()>;

// Start-up with the context and the command handler given, for run_app and
// for tests of start-up itself.
[[noreturn]] void run_app_with(const ContextBuilder& build_context, shell::CommandHook handler);

// The exit code of a failed start-up.
inline constexpr int kStartupFailure = 101;

}  // namespace pylonne
