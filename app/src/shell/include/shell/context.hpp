#pragma once
// The application context: everything the shell needs to know that is fixed
// when the program is built (identity, windows, embedded page, icon).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace pylonne::shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the folder of the page's persistent storage
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a path of the embedded page
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;  // shown when created
  bool resizable = true;
  std::string background = "#FFFFFF";
  bool dark_theme = false;
};

// An RGBA image, rows packed without padding.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;
  const AssetTable* assets = nullptr;
  std::optional<Icon> default_icon;
};

// Decodes a PNG into an RGBA icon; nothing when the bytes are not an image.
std::optional<Icon> decode_icon(const std::string& png);

// The scheme and origin under which the embedded page is served.
inline constexpr const char* kAssetScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

}  // namespace pylonne::shell
