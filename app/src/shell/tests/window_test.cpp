// The real window and web view: created hidden, shown and focused by the page.
#include <thread>

#include "shell_harness.hpp"

namespace pylonne::shell::testing {
namespace {

bool visible(WebviewWindow& w) {
  auto answer = w.is_visible();
  // is_visible gives a variant; anything other than a bool counts as not visible.
  return std::holds_alternative<bool>(answer) && std::get<bool>(answer);
}

TEST(Window, CreatedHiddenThenShownAndFocusedByThePage) {
  Harness h;
  std::optional<bool> visible_in_setup;
  // setup runs inside build, before the loop, and its reading is checked after drive returns.
  h.builder.setup([&](App& app) -> std::optional<std::string> {
    auto main = app.get_webview_window("main");
    if (!main) return "no window main during setup";
    visible_in_setup = visible(*main);
    return std::nullopt;
  });
  h.build("ready.html");
  h.drive([&] {
    auto main = h.app->get_webview_window("main");
    ASSERT_TRUE(main);
    auto ready = h.reports.wait_for("ready");
    ASSERT_TRUE(ready) << "the page never reported";
    // The default "missing" tells an absent "ok" apart from an "ok" of null.
    EXPECT_EQ(ready->value("ok", ocpp::json("missing")), nullptr) << ready->dump();
    EXPECT_TRUE(visible(*main));
    // Focus can come after visibility, so it is polled.
    EXPECT_TRUE(eventually([&] {
      auto focused = main->is_focused();
      return std::holds_alternative<bool>(focused) && std::get<bool>(focused);
    }));
  });
  ASSERT_TRUE(visible_in_setup.has_value());
  EXPECT_FALSE(*visible_in_setup);
}

TEST(Window, StaysHiddenWhileThePageSaysNothing) {
  Harness h;
  h.build("silent.html");
  h.drive([&] {
    auto main = h.app->get_webview_window("main");
    ASSERT_TRUE(main);
    // The fixed wait gives the page time to act; only window_ready shows the window.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(visible(*main));
  });
}

}  // namespace
}  // namespace pylonne::shell::testing
