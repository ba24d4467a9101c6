#pragma once
// What the display really shows: pixels read back from the X server, so a
// change that the page makes but the engine never draws does not count.
#include <cstdint>
#include <optional>

#include "shell/webview_window.hpp"

namespace pylonne::bench {

// The colour (0xRRGGBB) on screen at the point (x, y) of the page's viewport,
// in CSS pixels; nothing when it cannot be read.
std::optional<std::uint32_t> page_pixel(shell::WebviewWindow& window, double x, double y);

}  // namespace pylonne::bench
