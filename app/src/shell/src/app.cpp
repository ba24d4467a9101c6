/*
 * Runs the application around its managed state and its window map. The pump's worker hands each
 * finished message to the main thread, where deliver calls the page's `_deliver` in the main
 * window and tells the pump how it fared. `run` creates the configured windows, calls the setup
 * hook at most once and then blocks in `gtk_main`. `window_destroyed` drops a window from the map
 * and ends the loop when the last one goes. The state map and the window map each have their own
 * mutex, so state reads and window lookup work from any thread.
 */
#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_parts.hpp"
#include "shell/main_thread.hpp"
#include "state/app_state.hpp"

namespace pylonne::shell {

// The hand-over posts with a weak pointer, taken when a message is handed over. A message that
// reaches the main thread after the App is gone is therefore dropped rather than delivered.
App::App(Parts parts)
    : context_(std::move(parts.context)),
      facilities_(std::move(parts.facilities)),
      hooks_(std::move(parts.hooks)),
      setup_(std::move(parts.setup)),
      handler_(std::move(parts.handler)),
      state_(std::move(parts.state)),
      events_([this] { return try_state<AppState>().get(); },
              [this](PageMessage message) {
                // On the pump's worker, which must never own the App.
                post_to_main([weak = weak_from_this(), message = std::move(message)]() mutable {
                  if (auto self = weak.lock()) self->deliver(std::move(message));
                });
              }) {}

App::~App() {
  // The pump is stopped first, so its worker can no longer post deliveries for this App while it
  // is torn down.
  events_.stop();
  std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // The windows are swapped out under the lock, so they are destroyed without holding it.
    windows.swap(windows_);
  }
  // GTK widgets are destroyed only on the main thread; on any other thread the window handles are
  // merely released.
  if (on_main_thread()) {
    for (auto& [label, window] : windows) {
      if (window->window_) gtk_widget_destroy(std::exchange(window->window_, nullptr));
    }
  }
  if (web_context_) g_object_unref(web_context_);
}

// Throws `std::logic_error` when the builder was given no `AppState`.
AppState& App::app_state() {
  auto state = try_state<AppState>();
  if (!state) {
    throw std::logic_error("state not managed: AppState was read before it was registered");
  }
  return *state;
}

std::shared_ptr<WebviewWindow> App::get_webview_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void App::run() {
  if (!on_main_thread()) throw std::logic_error("the event loop must run on the main thread");
  for (const auto& config : context_.windows) create_window(config);
  // `std::exchange` leaves `setup_` empty, so a second `run` does not call the hook again.
  if (auto hook = std::exchange(setup_, nullptr)) {
    if (auto failure = hook(*this)) throw std::runtime_error("setup failed: " + *failure);
  }
  // `running_` lets `window_destroyed` quit the loop only while `gtk_main` is actually running.
  running_ = true;
  gtk_main();
  running_ = false;
}

void App::quit() {
  post_to_main([] { gtk_main_quit(); });
}

void App::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    last = windows_.empty();
  }
  // Closing the last window ends the application.
  if (last && running_) gtk_main_quit();
}

void App::page_loaded(const std::string& label) {
  // Only the main window's reload resets the pump's lists, since `deliver` sends only to "main".
  if (label == "main") events_.page_loaded();
}

// `push` never waits or fails, so emitting always reports success.
std::optional<std::string> App::emit(Event event) {
  events_.push(std::move(event));
  return std::nullopt;
}

void App::frames_changed(std::string_view sessionId) {
  events_.frames_changed(sessionId);
}

namespace {

struct Delivery {
  std::shared_ptr<App> app;
  PageMessage message;
};

constexpr const char* kDeliverBody = "return window.__native._deliver(text, after);";

// The message as a GVariant string without copying it: the variant owns it.
GVariant* take_as_variant(std::string text) {
  auto* owned = new std::string(std::move(text));
  // The length includes the terminating NUL, which a GVariant string must carry. The free function
  // deletes the heap string when the variant is released.
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

}  // namespace

// With no main window or view, the message is reported `Lost` so its place in flight is freed.
// Otherwise `text` and `after` become the named arguments of the page function; `after` goes as a
// double because it reaches the page as a JavaScript number. `Delivery` keeps the App alive until
// the callback, so the pump still exists when `delivered` is called.
void App::deliver(PageMessage message) {
  auto window = get_webview_window("main");
  WebKitWebView* view = window ? window->web_view() : nullptr;
  if (!view || !window->gtk_window()) {
    // Nobody to tell: the event is gone, and so is its place in flight.
    events_.delivered(message, Handed::Lost);
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "text", take_as_variant(std::move(message.text)));
  g_variant_dict_insert_value(&args, "after",
                              g_variant_new_double(static_cast<double>(message.after)));
  auto* delivery = new Delivery{shared_from_this(), std::move(message)};
  webkit_web_view_call_async_javascript_function(
      view, kDeliverBody, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Delivery> done(static_cast<Delivery*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // The door answers false for a list that continues one it lacks
        // (the page was loaded again meanwhile).
        Handed how = Handed::Lost;
        // The door returning true means `Taken` and false means `Refused`. A call that yields no
        // value, such as a script error or a page that has gone, counts as `Lost`.
        if (value) how = jsc_value_to_boolean(value) ? Handed::Taken : Handed::Refused;
        if (value) g_object_unref(value);
        g_clear_error(&error);
        done->app->events_.delivered(done->message, how);
      },
      delivery);
}

}  // namespace pylonne::shell
