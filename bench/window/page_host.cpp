/*
 * Hosts the program's page in a WebKitGTK window and lets a driver thread run scripts in it.
 * PageHost builds the shell app with the program's facilities, state, setup hook and command
 * handler, plus the hooks it is given. Its setup also injects a counter of timer callbacks and
 * reloads the page. run starts the driver on its own thread once the GTK main loop runs, and a
 * GLib watchdog ends the process if the driver overruns. start_script posts each call to the main
 * thread, where WebKit runs it. The completion callback stores the JSON or the error in a State
 * that is shared with the ScriptCall the driver waits on.
 */
#include "page_host.hpp"

#include <gtk/gtk.h>
#include <openssl/ssl.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "commands/handler.hpp"
#include "lib/app_context.hpp"
#include "lib/setup_hook.hpp"
#include "shell/main_thread.hpp"
#include "state/app_state.hpp"

namespace pylonne::bench {

namespace {

// Counts, from the page's very start, how often the callbacks of its timers
// and animation frames run, so a wait that looks idle can show it is.
constexpr const char* kTimerCounter = R"JS(
(() => {
  const fired = { setTimeout: 0, setInterval: 0, requestAnimationFrame: 0 };
  window.__benchTimers = fired;
  for (const name of Object.keys(fired)) {
    const real = window[name];
    window[name] = function (callback, ...rest) {
      if (typeof callback !== "function") return real.call(this, callback, ...rest);
      return real.call(this, function (...args) {
        fired[name] += 1;
        return callback.apply(this, args);
      }, ...rest);
    };
  }
})();
)JS";

// The page has started loading by the time the setup hook runs, so it is
// loaded once more with the counter in place.
void count_page_timers(shell::App& app) {
  auto window = app.get_webview_window("main");
  WebKitWebView* view = window ? window->web_view() : nullptr;
  // Without a view nothing is counted. kTimersFired then spreads an undefined `__benchTimers`,
  // which gives an empty object.
  if (!view) return;
  // The script is injected at document start, so the wrappers are in place before the page's own
  // scripts look up setTimeout and the others.
  WebKitUserScript* script =
      webkit_user_script_new(kTimerCounter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  webkit_web_view_reload(view);
}

}  // namespace

PageHost::PageHost(shell::FacilityHooks hooks) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  shell::Builder builder;
  builder.facility(shell::Facility::dialog)
      .facility(shell::Facility::opener)
      .facility(shell::Facility::fs);
  builder.facility_hooks(std::move(hooks));
  builder.manage(std::make_shared<AppState>());
  // The counter is installed even when setup_hook reports a failure, and that failure is still
  // returned to the shell.
  builder.setup([](shell::App& app) {
    auto failure = setup_hook(app);
    count_page_timers(app);
    return failure;
  });
  builder.invoke_handler([](const CommandContext& ctx, std::string_view name,
                            const ocpp::json& args) { return handle_command(ctx, name, args); });
  app_ = builder.build(app_context());
}

int PageHost::run(const std::function<int()>& driver, std::chrono::seconds limit) {
  // The timeout fires on the main loop after `limit` seconds. std::_Exit does not flush stdio, so
  // stderr and stdout are flushed by hand first.
  g_timeout_add_seconds(
      static_cast<guint>(limit.count()),
      +[](gpointer) -> gboolean {
        std::fprintf(stderr, "the bench did not finish in time\n");
        std::fflush(nullptr);
        std::_Exit(1);
      },
      nullptr);
  // Stays 1 when the loop ends before the driver has produced a result.
  int result = 1;
  std::thread worker;
  // The driver starts once the loop runs, so the window exists by then.
  shell::post_to_main([&] {
    worker = std::thread([&] {
      result = driver();
      // Quitting from the worker ends app_->run() on this thread.
      app_->quit();
    });
  });
  app_->run();
  // The join comes before `result` is read, so the driver's write to it is complete.
  if (worker.joinable()) worker.join();
  return result;
}

shell::WebviewWindow& PageHost::main() {
  auto window = app_->get_webview_window("main");
  if (!window) throw std::logic_error("no window main");
  return *window;
}

// Shared by the ScriptCall and the completion callback, so it outlives whichever of them ends
// first. A wait that timed out still leaves the callback a valid place to write.
struct ScriptCall::State {
  mutable std::mutex mutex;
  std::condition_variable ready;
  bool finished = false;
  bool ok = false;
  std::string text;  // the JSON of the result, or the error

  void set(bool success, std::string value) {
    {
      std::lock_guard lock(mutex);
      finished = true;
      ok = success;
      text = std::move(value);
    }
    // Waiters are notified after the lock is released.
    ready.notify_all();
  }
};

bool ScriptCall::done() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

std::optional<ocpp::json> ScriptCall::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  // Gives nothing on a timeout or when the script failed. A script that returned undefined or null
  // gives the text "null", and so json null.
  if (!state_->ready.wait_for(lock, limit, [&] { return state_->finished; }) || !state_->ok) {
    return std::nullopt;
  }
  return ocpp::json::parse(state_->text, nullptr, false);
}

std::string ScriptCall::error() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished ? state_->text : "no answer yet";
}

ScriptCall start_script(shell::WebviewWindow& window, const std::string& body) {
  auto state = std::make_shared<ScriptCall::State>();
  // Returns at once. Holding the window through shared_from_this keeps it alive until the posted
  // task runs on the main thread.
  shell::post_to_main([self = window.shared_from_this(), body, state] {
    WebKitWebView* view = self->web_view();
    // A missing view finishes the call as failed, so a waiter gets nothing instead of waiting out
    // its limit.
    if (!view) return state->set(false, "the window no longer exists");
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // The heap-allocated shared_ptr passed as user data is adopted here, so it is freed on
          // both the error return and the success return.
          std::unique_ptr<std::shared_ptr<ScriptCall::State>> out(
              static_cast<std::shared_ptr<ScriptCall::State>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            (*out)->set(false, error ? error->message : "no result");
            g_clear_error(&error);
            return;
          }
          // Stays "null" for undefined and null, and also when the conversion to JSON fails.
          std::string text = "null";
          if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            if (char* json = jsc_value_to_json(value, 0)) {
              text = json;
              g_free(json);
            }
          }
          g_object_unref(value);
          (*out)->set(true, std::move(text));
        },
        new std::shared_ptr<ScriptCall::State>(state));
  });
  return ScriptCall(state);
}

std::optional<ocpp::json> run_script(shell::WebviewWindow& window, const std::string& body,
                                     std::chrono::milliseconds limit) {
  auto call = start_script(window, body);
  auto result = call.wait(limit);
  // Prints the error together with the full body, so the failing script can be seen.
  if (!result) std::fprintf(stderr, "script: %s\n%s\n", call.error().c_str(), body.c_str());
  return result;
}

}  // namespace pylonne::bench
