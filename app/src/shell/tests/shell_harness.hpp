#pragma once
// Runs a real App with a fixture page: the main thread runs the event loop
// while a driver thread acts and checks; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace pylonne::shell {
// Generated from tests/fixtures/.
const AssetTable& fixture_assets();
}  // namespace pylonne::shell

namespace pylonne::shell::testing {

using namespace std::chrono_literals;

// What the page reported through the "report" command.
class Reports {
 public:
  void add(ocpp::json report);
  // The first report with that tag, waiting at most `limit`.
  std::optional<ocpp::json> wait_for(const std::string& tag, std::chrono::milliseconds limit = 10s);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ocpp::json> reports_;
};

// Polls `check` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = 5s);

WindowConfig fixture_window(std::string url);

struct Harness {
  Reports reports;
  Builder builder;
  std::shared_ptr<App> app;

  // Installs the fixture command handler: "report", "echo", "echo_text", "window_ready".
  Harness();
  void build(std::string url);
  // Runs `driver` beside the event loop; the loop ends when it returns.
  void drive(const std::function<void()>& driver, std::chrono::seconds limit = 40s);
  // Sends a probe to the harness page and waits for its report.
  std::optional<ocpp::json> probe(const std::string& tag, ocpp::json steps);

  // drive() for the harness page: `body` runs once the page has loaded.
  void run_loaded(const std::function<void()>& body);
  // The outcomes of a probe's steps; an empty array when no report came.
  ocpp::json outcomes(const std::string& tag, ocpp::json steps);
};

}  // namespace pylonne::shell::testing
