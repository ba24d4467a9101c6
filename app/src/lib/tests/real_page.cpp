/*
 * Builds the program's app inside the test harness with the given facility hooks and a shared
 * AppState, wrapping the setup hook to note when it ran and the command handler to record the
 * page's first window_ready. The setup callback and the handler run on the app's thread while
 * first_window_ready is read from the driver thread, so setup_ran_ and reveal_ are only touched
 * under mutex_.
 */
#include "real_page.hpp"

#include "commands/handler.hpp"
#include "lib/app_context.hpp"
#include "lib/setup_hook.hpp"

namespace pylonne::testing {

RealPage::RealPage(shell::FacilityHooks hooks, bool fallback) {
  auto& builder = harness_.builder;
  builder.facility_hooks(std::move(hooks));
  builder.manage(state_);
  builder.setup([this, fallback](shell::App& app) -> std::optional<std::string> {
    {
      std::lock_guard lock(mutex_);
      setup_ran_ = std::chrono::steady_clock::now();
    }
    // setup_hook stores the handle itself and also starts the 4 s reveal thread; the branch below
    // stores it under the same app_mutex but starts nothing.
    if (fallback) return setup_hook(app);
    std::lock_guard lock(state_->app_mutex);
    state_->app = app.handle();
    return std::nullopt;
  });
  builder.invoke_handler([this](const CommandContext& ctx, std::string_view name,
                                const ocpp::json& args) {
    // Commands run on the main thread, so the window's state read here is
    // exactly what the command found and left.
    auto* window = dynamic_cast<shell::WebviewWindow*>(ctx.window);
    auto shown = [&] {
      // A missing window yields a non-bool answer, which counts as not shown.
      auto answer = window ? window->is_visible() : shell::Answer{std::string("no window")};
      return std::holds_alternative<bool>(answer) && std::get<bool>(answer);
    };
    // Only the first window_ready is measured: once reveal_ is set, later calls pass straight
    // through to handle_command.
    const bool first = name == "window_ready" && !first_window_ready();
    const bool before = first && shown();
    auto reply = handle_command(ctx, name, args);
    if (first) {
      std::lock_guard lock(mutex_);
      const auto since =
          std::chrono::steady_clock::now() - setup_ran_.value_or(std::chrono::steady_clock::now());
      reveal_ =
          Reveal{std::chrono::duration_cast<std::chrono::milliseconds>(since), before, shown()};
    }
    return reply;
  });
  harness_.app = builder.build(app_context());
}

void RealPage::drive(const std::function<void()>& driver, std::chrono::seconds limit) {
  harness_.drive(driver, limit);
}

shell::WebviewWindow& RealPage::main() {
  auto window = harness_.app->get_webview_window("main");
  if (!window) throw std::logic_error("no window main");
  return *window;
}

std::optional<RealPage::Reveal> RealPage::first_window_ready() const {
  std::lock_guard lock(mutex_);
  return reveal_;
}

}  // namespace pylonne::testing
