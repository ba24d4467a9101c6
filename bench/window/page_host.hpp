#pragma once
// The desktop program as start-up wires it (the embedded page, the commands,
// AppState and the setup hook) with the save dialog answered by the bench,
// and script calls into its real page from the bench's driver thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ocpp/json.hpp"
#include "shell/app.hpp"

namespace pylonne::bench {

class PageHost {
 public:
  explicit PageHost(shell::FacilityHooks hooks);

  // Runs `driver` beside the event loop, which ends when the driver returns;
  // the driver's result. A driver still running after `limit` ends the
  // process with 1.
  int run(const std::function<int()>& driver, std::chrono::seconds limit);

  shell::WebviewWindow& main();

 private:
  std::shared_ptr<shell::App> app_;
};

// A script running in the page: the body of an async function in the page's
// main world, its result (awaited) as JSON.
class ScriptCall {
 public:
  bool done() const;
  // Waits at most `limit`; nothing when no answer came or the script threw.
  std::optional<ocpp::json> wait(std::chrono::milliseconds limit);
  // Why the script gave nothing: its error, or that it is still running.
  std::string error() const;

  struct State;
  explicit ScriptCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

ScriptCall start_script(shell::WebviewWindow& window, const std::string& body);

// start_script and wait in one.
std::optional<ocpp::json> run_script(shell::WebviewWindow& window, const std::string& body,
                                     std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace pylonne::bench
