#pragma once
// The application context: identity, the window `main`, the embedded page and
// the default window icon, all fixed at build time.
#include "shell/context.hpp"

namespace pylonne {

inline constexpr const char* kProductName = "Pylonne";
inline constexpr const char* kVersion = "0.1.7";
inline constexpr const char* kIdentifier = "com.brenwick.pylonne";

shell::Context app_context();

}  // namespace pylonne
