#include "lib/app_context.hpp"

#include "shell/page.hpp"

namespace pylonne {

namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Pylonne \u00b7 Brenwick";
  w.width = 1280;
  w.height = 820;
  w.min_width = 960;
  w.min_height = 640;
  w.visible = false;  // the page or the fallback shows it
  w.resizable = true;
  w.background = "#F4F8FC";
  w.dark_theme = false;
  return w;
}

// A missing or broken icon leaves the window with the desktop's default.
std::optional<shell::Icon> default_icon() {
  const shell::EmbeddedFile* file = shell::find_asset(shell::icon_assets(), "/128x128.png");
  if (!file) return std::nullopt;
  auto png = shell::decompress(*file);
  return png ? shell::decode_icon(*png) : std::nullopt;
}

}  // namespace

shell::Context app_context() {
  shell::Context context;
  context.identity = {kProductName, kVersion, kIdentifier};
  context.windows.push_back(main_window());
  context.assets = &shell::page_assets();
  context.default_icon = default_icon();
  return context;
}

}  // namespace pylonne
