/*
 * Collects the page's reports and runs a real App beside a driver thread. Reports stores each JSON
 * report under a mutex and wakes every waiter, and wait_for rescans the whole list, so a report
 * that came before the wait still counts. Harness installs the fixture commands, build makes the
 * App with one fixture window, and drive runs the event loop on the calling thread while a worker
 * thread runs the driver. The loop ends when the driver returns or when a watchdog timer fires.
 * probe emits a "probe" event and waits for the page's report with the same tag, so build must
 * come before drive and probe.
 */
#include "shell_harness.hpp"

#include <gtk/gtk.h>

#include <thread>

#include "shell/bridge_protocol.hpp"
#include "shell/main_thread.hpp"

namespace pylonne::shell::testing {

void Reports::add(ocpp::json report) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  changed_.notify_all();
}

std::optional<ocpp::json> Reports::wait_for(const std::string& tag,
                                            std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<ocpp::json> found;
  // The predicate scans from the first report on every wakeup, so a repeated tag gives the
  // earliest one, and a timeout leaves `found` empty.
  changed_.wait_for(lock, limit, [&] {
    for (const auto& r : reports_) {
      if (r.value("tag", "") == tag) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Checks every 20 ms and once more after the deadline, so a zero limit still checks once.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

WindowConfig fixture_window(std::string url) {
  WindowConfig w;
  w.url = std::move(url);
  w.title = "fixture";
  w.width = 640;
  w.height = 480;
  w.min_width = 320;
  w.min_height = 240;
  w.background = "#F4F8FC";
  return w;
}

Harness::Harness() {
  builder.facility(Facility::dialog).facility(Facility::opener).facility(Facility::fs);
  builder.invoke_handler([this](const CommandContext& ctx, std::string_view name,
                                const ocpp::json& args) -> std::optional<CommandReply> {
    if (name == "report") {
      reports.add(args);
      // Answers with the JSON text "null".
      return CommandReply{true, "null"};
    }
    if (name == "echo") return CommandReply{true, compact(args)};
    // A result that is a text, as a report is.
    if (name == "echo_text") return CommandReply{true, args.value("text", ""), true};
    if (name == "window_ready") {
      if (!ctx.window) return CommandReply{false, "not a window"};
      // A failed show returns its error text to the page, and the window is not focused.
      if (auto error = ctx.window->show()) return CommandReply{false, *error};
      ctx.window->set_focus();
      return CommandReply{true, "null"};
    }
    return std::nullopt;
  });
}

void Harness::build(std::string url) {
  Context context;
  context.identity = {"Fixture", "0.0.0", "com.brenwick.pylonne.test"};
  context.windows.push_back(fixture_window(std::move(url)));
  context.assets = &fixture_assets();
  app = builder.build(std::move(context));
}

void Harness::drive(const std::function<void()>& driver, std::chrono::seconds limit) {
  ASSERT_TRUE(app);
  // A hung driver must fail the test, not hang it.
  static guint watchdog = 0;
  // The callback is a captureless function, so the id lives in a static; the callback clears it so
  // the later removal skips a source already gone.
  watchdog = g_timeout_add_seconds(
      static_cast<guint>(limit.count()),
      +[](gpointer) -> gboolean {
        ADD_FAILURE() << "test driver did not finish in time";
        watchdog = 0;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // The driver starts once the loop runs, so the windows exist by then.
  std::thread worker;
  // Posting delays the worker's start until run() is dispatching.
  post_to_main([&] {
    worker = std::thread([&] {
      driver();
      // A failed ASSERT in the driver only returns from it, so quit still runs.
      app->quit();
    });
  });
  app->run();
  if (worker.joinable()) worker.join();
  if (watchdog) g_source_remove(std::exchange(watchdog, 0));
}

std::optional<ocpp::json> Harness::probe(const std::string& tag, ocpp::json steps) {
  ocpp::json payload{{"tag", tag}, {"steps", std::move(steps)}};
  // The payload carries the tag and steps, sent with an empty session id.
  app->emit(Event{"probe", "", compact(payload)});
  return reports.wait_for(tag);
}

void Harness::run_loaded(const std::function<void()>& body) {
  drive([&] {
    // The page reports "loaded" first; without it the ASSERT returns and `body` never runs.
    ASSERT_TRUE(reports.wait_for("loaded")) << "the harness page never loaded";
    body();
  });
}

ocpp::json Harness::outcomes(const std::string& tag, ocpp::json steps) {
  auto report = probe(tag, std::move(steps));
  EXPECT_TRUE(report) << "no report for " << tag;
  // A missing report gives an empty array, so callers can still index it.
  return report ? (*report)["outcomes"] : ocpp::json::array();
}

}  // namespace pylonne::shell::testing
