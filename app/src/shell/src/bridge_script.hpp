#pragma once

namespace pylonne::shell {

// Installed at document start in the top frame: the page's `window.__native`.
extern const char* const kBridgeScript;
// The name of the script message handler that carries the page's calls.
inline constexpr const char* kBridgeHandler = "pylonne";

}  // namespace pylonne::shell
