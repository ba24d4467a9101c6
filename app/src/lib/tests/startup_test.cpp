// Start-up, the setup hook and the window-reveal fallback with a real window.
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <thread>

#include "lib/app_context.hpp"
#include "lib/run_app.hpp"
#include "lib/setup_hook.hpp"
#include "shell_harness.hpp"
#include "state/app_state.hpp"

namespace pylonne {
namespace {

using namespace std::chrono_literals;
using shell::testing::eventually;
using shell::testing::Harness;

// A failed query (a non-bool answer) counts as false, not as an error.
bool yes(const shell::Answer& a) {
  return std::holds_alternative<bool>(a) && std::get<bool>(a);
}

TEST(StartupDeathTest, FailedContextBuildExits101) {
  // The threadsafe style runs the death test's child by re-executing the test binary, which suits
  // a process that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      run_app_with([]() -> shell::Context { throw std::runtime_error("no icon resource"); }, {}),
      ::testing::ExitedWithCode(kStartupFailure), "context failed during creation");
}

TEST(StartupDeathTest, NoDisplayExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        run_app_with(app_context, {});
      },
      ::testing::ExitedWithCode(kStartupFailure), "error while running application");
}

TEST(SetupHook, FailsWithoutAppState) {
  Harness h;
  h.builder.setup(setup_hook);
  // No AppState is managed here, so the run is expected to end in a logic_error from the setup
  // hook.
  h.build("silent.html");
  EXPECT_THROW(h.app->run(), std::logic_error);
}

TEST(SetupHook, RevealThreadIsDetachedWithATwoMebibyteStack) {
  struct Seen {
    std::size_t stack = 0;
    int detach = -1;
  };
  // The promise is shared with the detached thread so it outlives this scope even if the wait
  // times out.
  auto seen = std::make_shared<std::promise<Seen>>();
  auto answer = seen->get_future();
  start_detached_thread(
      [seen] {
        Seen s;
        pthread_attr_t attr;
        // The thread reads its own attributes; if that fails, the sentinels 0 and -1 make both
        // expectations fail.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &s.stack);
          pthread_attr_getdetachstate(&attr, &s.detach);
          pthread_attr_destroy(&attr);
        }
        seen->set_value(s);
      },
      kRevealThreadStack);
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  const Seen s = answer.get();
  // 2097152 bytes is 2 × 1024 × 1024.
  EXPECT_EQ(s.stack, std::size_t{2097152});
  EXPECT_EQ(s.detach, PTHREAD_CREATE_DETACHED);
}

class RecordingHandle : public AppHandle {
 public:
  // Any call to app_state on this handle throws, so the test shows it is only replaced, never
  // used.
  AppState& app_state() override { throw std::logic_error("unused"); }
  std::optional<std::string> emit(Event) override { return std::nullopt; }
  void frames_changed(std::string_view) override {}
};

TEST(Fallback, StoresTheHandleAndRevealsASilentPageAfterAboutFourSeconds) {
  Harness h;
  auto state = std::make_shared<AppState>();
  auto earlier = std::make_shared<RecordingHandle>();
  state->app = earlier;
  h.builder.manage(state);
  h.builder.setup(setup_hook);
  h.build("silent.html");
  h.drive([&] {
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(state->app_mutex);
      ASSERT_TRUE(state->app.has_value());
      EXPECT_EQ(state->app->get(), h.app.get());
    }
    // A count of 1 means the state dropped its reference when setup_hook reset it.
    EXPECT_EQ(earlier.use_count(), 1) << "the replaced handle was not released";

    auto main = h.app->get_webview_window("main");
    ASSERT_TRUE(main);
    std::this_thread::sleep_until(start + 3s);
    // At 3 s the window must still be hidden; the show must then come within 6 s more, and the
    // total wait must fall between 3.5 s and 6 s, around the 4 s sleep.
    EXPECT_FALSE(yes(main->is_visible())) << "shown before the fallback's wait ended";
    ASSERT_TRUE(eventually([&] { return yes(main->is_visible()); }, 6s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GT(waited, 3500ms);
    EXPECT_LT(waited, 6000ms);
    EXPECT_TRUE(eventually([&] { return yes(main->is_focused()); }));
  });
}

TEST(AppContext, MainWindowAndIdentity) {
  const shell::Context context = app_context();
  EXPECT_EQ(context.identity.identifier, "com.brenwick.pylonne");
  EXPECT_EQ(context.identity.version, "0.1.7");
  EXPECT_EQ(context.identity.product_name, "Pylonne");
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Pylonne \u00b7 Brenwick");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 820));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(960, 640));
  EXPECT_EQ(w.url, "index.html");
  // The window starts hidden, so only window_ready or the fallback can show it.
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(w.background, "#F4F8FC");
  EXPECT_FALSE(w.dark_theme);
  ASSERT_TRUE(context.default_icon.has_value());
  // The icon holds four bytes per pixel, so its RGBA buffer must be width × height × 4 long.
  EXPECT_EQ(context.default_icon->rgba.size(),
            static_cast<size_t>(context.default_icon->width * context.default_icon->height * 4));
  ASSERT_NE(context.assets, nullptr);
  EXPECT_NE(shell::find_asset(*context.assets, "/index.html"), nullptr);
}

}  // namespace
}  // namespace pylonne
