#pragma once
// Our thin window shell over GTK 3 and WebKitGTK: a builder gathers managed
// state, the page facilities, the setup hook and the command handler; the
// built App creates the configured windows, runs the setup hook once and then
// the event loop, and is the application handle that the rest of the program
// holds (emit, managed state, window lookup).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "commands/handler.hpp"
#include "shell/context.hpp"
#include "shell/event_pump.hpp"
#include "shell/facilities.hpp"
#include "shell/permissions.hpp"
#include "shell/webview_window.hpp"
#include "state/app_handle.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace pylonne::shell {

class App;

// Called once on the main thread, after the windows exist and before the first
// page call. Returns the failure text, or nothing; a failure ends start-up.
using SetupHook = std::function<std::optional<std::string>(App& app)>;
// Runs on the main thread for every page command that is not a facility command.
// Nothing means "not handled": the page gets the unknown-command error.
using CommandHook = std::function<std::optional<CommandReply>(
    const CommandContext& ctx, std::string_view name, const ocpp::json& args)>;

class Builder {
 public:
  Builder();

  // The facilities the page may call; unregistered ones are refused.
  Builder& facility(Facility facility);
  Builder& facility_hooks(FacilityHooks hooks);

  // One value per type; registering a type twice throws.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    manage_erased(typeid(T), std::move(value));
    return *this;
  }

  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHook hook);

  // On the main thread: initialises GTK and binds the context. Throws
  // std::runtime_error when the application cannot be built.
  std::shared_ptr<App> build(Context context);

 private:
  void manage_erased(std::type_index type, std::shared_ptr<void> value);

  std::set<Facility> facilities_;
  FacilityHooks hooks_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  SetupHook setup_;
  CommandHook handler_;
};

class App final : public AppHandle, public std::enable_shared_from_this<App> {
 public:
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // AppHandle
  AppState& app_state() override;
  std::optional<std::string> emit(Event event) override;
  void frames_changed(std::string_view sessionId) override;

  // A copy of the application handle; it may move to any thread.
  std::shared_ptr<App> handle() { return shared_from_this(); }

  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(typeid(T));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Any thread, without the event loop: the window with that label, or null.
  std::shared_ptr<WebviewWindow> get_webview_window(std::string_view label) const;

  const Context& context() const { return context_; }

  // Main thread: creates the windows, runs the setup hook, then the event loop
  // until the last window closes or `quit` is called. Throws
  // std::runtime_error when a window cannot be created or the hook fails.
  void run();
  // Any thread.
  void quit();

 private:
  friend class Builder;
  struct Parts;
  explicit App(Parts parts);

  void create_window(const WindowConfig& config);
  void window_destroyed(const std::string& label);
  // Main thread: hands a finished message to the page.
  void deliver(PageMessage message);
  // Main thread: a window's page has been loaded anew, with nothing of the
  // one before.
  void page_loaded(const std::string& label);
  void serve_asset(WebKitURISchemeRequest* request);
  // Main thread: the path under which the page's door fetches a long reply,
  // once; the oldest go first when too many wait.
  std::string keep_long_reply(std::string text);
  std::optional<std::string> take_long_reply(std::string_view path);
  void handle_page_call(WebviewWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void run_facility(WebviewWindow& window, const std::string& cmd, ocpp::json& args,
                    std::function<void(bool ok, std::string body)> answer);

  Context context_;
  std::set<Facility> facilities_;
  FacilityHooks hooks_;
  SetupHook setup_;
  CommandHook handler_;

  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows_;

  EventPump events_;
  std::deque<std::pair<std::string, std::string>> long_replies_;  // path, reply text
  WriteScope write_scope_;
  WebKitWebContext* web_context_ = nullptr;
  bool running_ = false;
};

}  // namespace pylonne::shell
