#pragma once
// A fixture that calls commands through the handler as the window shell does,
// with the session layer's recording handle as the application.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler.hpp"
#include "ocpp/json.hpp"
#include "recorder.hpp"
#include "state/app_state.hpp"

namespace pylonne::testing {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.app = app;
    // What the setup hook does: the emitters reach the page from now on.
    app->state.app = app;
  }
  // Under `app`, as the emitters read it: a session still running may be
  // emitting while the test ends.
  void TearDown() override {
    std::lock_guard lock(app->state.app_mutex);
    app->state.app.reset();
  }

  CommandReply call(std::string_view name, const ocpp::json& args = ocpp::json::object()) {
    auto reply = handle_command(ctx, name, args);
    if (!reply) {
      ADD_FAILURE() << name << " was not handled";
      return {};
    }
    return *reply;
  }

  // The value of a successful reply.
  ocpp::json ok(std::string_view name, const ocpp::json& args = ocpp::json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    if (!reply.ok) return ocpp::json();
    return reply.text ? ocpp::json(reply.body) : ocpp::json::parse(reply.body);
  }

  // The session id of a new CSMS session.
  std::string new_session(std::string_view version = "1.6", std::string_view mode = "csms") {
    return ok("create_session", {{"mode", mode},
                                 {"version", version},
                                 {"cpId", "CP-1"},
                                 {"port", 9000},
                                 {"csmsUrl", "ws://127.0.0.1:1/ocpp/CP-1"},
                                 {"authUser", ""},
                                 {"authPass", ""}})["info"]["id"];
  }

  Session& session(const std::string& id) { return app->state.sessions.at(id); }

  std::shared_ptr<Recorder> app = std::make_shared<Recorder>();
  CommandContext ctx;
};

}  // namespace pylonne::testing
