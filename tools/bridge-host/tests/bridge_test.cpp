// Through the bridge: a page client drives real sessions over the WebSocket,
// and a real WebSocket station talks to the local CSMS.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <optional>
#include <thread>

#include "bridge/server.hpp"
#include "ocpp/actions.hpp"
#include "ocpp/frame.hpp"
#include "ocpp/json.hpp"
#include "ocpp/profile.hpp"
#include "ws_test_client.hpp"

namespace bridge {
namespace {

using namespace std::chrono_literals;
using ocpp::json;
using testing::WsTestClient;

// What a page sees: replies to its calls, and every event in between.
class PageClient {
 public:
  explicit PageClient(std::uint16_t port) : ws_(port) {}

  // The reply message of one call as it came; events that come first are kept.
  std::string call_text(const std::string& cmd, const json& args) {
    const int id = ++last_id_;
    ws_.send(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
      auto text = ws_.receive(30s);
      auto message = json::parse(text);
      if (message.contains("event")) events_.push_back(message);
      if (message.contains("id") && message["id"] == id) return text;
    }
  }
  json call(const std::string& cmd, const json& args) { return json::parse(call_text(cmd, args)); }
  json ok(const std::string& cmd, const json& args) {
    auto reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply;
    return reply["ok"];
  }

  // Reads until an event satisfies `wanted`; its payload.
  template <class Wanted>
  json wait_event(const std::string& name, Wanted wanted) {
    for (;;) {
      auto message = next();
      if (message.value("event", "") == name && wanted(message["payload"])) {
        return message["payload"];
      }
    }
  }

  // As wait_event, but an event read while waiting for a reply counts too.
  template <class Wanted>
  json seen_or_wait(const std::string& name, Wanted wanted) {
    for (const auto& message : events_) {
      if (message.value("event", "") == name && wanted(message["payload"])) {
        return message["payload"];
      }
    }
    return wait_event(name, wanted);
  }

  json next() {
    auto message = json::parse(ws_.receive(30s));
    if (message.contains("event")) events_.push_back(message);
    return message;
  }

  WsTestClient& ws() { return ws_; }

 private:
  WsTestClient ws_;
  int last_id_ = 0;
  std::vector<json> events_;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.emplace(io, app, ServerOptions{});
    thread = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    server->stop();
    io.stop();
    thread.join();
    server.reset();
    app->release();
  }

  // A local CSMS session that listens; its id and port. A free port may be
  // taken by another process before the session binds it, and a station
  // would then reach a stranger: a failed bind tries another port.
  std::pair<std::string, std::uint16_t> start_csms(PageClient& page, const std::string& cp_id) {
    for (int attempt = 1;; ++attempt) {
      const auto port = testing::free_port();
      const json info = page.ok("create_session", {{"mode", "csms"},
                                                   {"version", "1.6"},
                                                   {"cpId", cp_id},
                                                   {"port", port},
                                                   {"csmsUrl", ""},
                                                   {"authUser", ""},
                                                   {"authPass", ""}})["info"];
      const std::string id = info["id"];
      EXPECT_EQ(page.ok("start_session", {{"id", id}}), json());
      bool listening = false;
      page.seen_or_wait("frames-updated", [&](const json& p) {
        if (p["sessionId"] != id) return false;
        for (const auto& f : p["frames"]) {
          const std::string note = f.value("note", "");
          if (note.starts_with("本地 CSMS 已监听")) listening = true;
          if (listening || note.starts_with("启动失败")) return true;
        }
        return false;
      });
      if (listening || attempt == 5) {
        EXPECT_TRUE(listening) << "no free port could be bound";
        return {id, port};
      }
    }
  }

  static std::unique_ptr<WsTestClient> connect_station(std::uint16_t port,
                                                       const std::string& cp_id) {
    return WsTestClient::connect_retrying(port, {"/" + cp_id, "ocpp1.6", ""});
  }

  boost::asio::io_context io;
  std::shared_ptr<BridgeApp> app = BridgeApp::create();
  std::optional<Server> server;
  std::thread thread;
};

bool has_record(const json& frames, const std::string& dir, int type, const std::string& id) {
  for (const auto& f : frames) {
    if (f["dir"] == dir && f.value("frameType", 0) == type && f.value("id", "") == id) return true;
  }
  return false;
}

TEST_F(BridgeTest, CsmsSessionEndToEnd) {
  PageClient page(server->port());
  const auto started = start_csms(page, "CP-E2E");
  const std::string id = started.first;
  const std::uint16_t port = started.second;
  auto station = connect_station(port, "CP-E2E");

  // The station registers and is answered.
  station->send(
      ocpp::build_call("boot-1", "BootNotification",
                       ocpp::build_cp_call("1.6", "BootNotification", ocpp::default_cp_profile())));
  const auto answer = ocpp::parse_frame(station->receive());
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(answer));
  EXPECT_EQ(std::get<ocpp::CallResult>(answer).id, "boot-1");
  EXPECT_EQ(std::get<ocpp::CallResult>(answer).payload["status"], "Accepted");

  const auto updated = page.wait_event("session-updated", [&](const json& p) {
    return p["sessionId"] == id && p["info"]["connected"] == true;
  });
  EXPECT_EQ(updated["info"]["connectedCp"], "CP-E2E");
  page.wait_event("frames-updated", [&](const json& p) {
    return p["sessionId"] == id && has_record(p["frames"], "in", 2, "boot-1") &&
           has_record(p["frames"], "out", 3, "boot-1");
  });
  // Records in declaration order, as written field by field.
  const auto frames_reply = page.call_text("get_frames", {{"id", id}});
  EXPECT_NE(
      frames_reply.find(R"("dir":"in","frameType":2,"id":"boot-1","action":"BootNotification")"),
      std::string::npos)
      << frames_reply;

  // A CSMS call reaches the station, and its answer is recorded.
  EXPECT_EQ(page.ok("send_csms_call", {{"id", id}, {"key", "GetConfiguration"}}), json());
  const auto inbound = ocpp::parse_frame(station->receive());
  ASSERT_TRUE(std::holds_alternative<ocpp::Call>(inbound));
  const auto& call = std::get<ocpp::Call>(inbound);
  EXPECT_EQ(call.action, "GetConfiguration");
  station->send(ocpp::build_call_result(call.id, {{"configurationKey", json::array()}}));
  page.wait_event("frames-updated", [&](const json& p) {
    return p["sessionId"] == id && has_record(p["frames"], "in", 3, call.id);
  });
  const auto frames = page.ok("get_frames", {{"id", id}});
  EXPECT_TRUE(has_record(frames, "out", 2, call.id));
  EXPECT_TRUE(has_record(frames, "in", 3, call.id));

  // The connection survives messages that are not protocol.
  page.ws().send("not json");
  EXPECT_EQ(json::parse(page.ws().receive()),
            json({{"id", nullptr}, {"err", "invalid message: not JSON"}}));
  EXPECT_EQ(page.call("no_such_command", json::object())["err"],
            "unknown command 'no_such_command'");
  EXPECT_EQ(page.ok("window_ready", json::object()), json());

  station->close();
}

TEST_F(BridgeTest, ForeignOriginsAreRefused) {
  const auto port = server->port();
  EXPECT_THROW(WsTestClient(port, {"/ipc", "", "http://evil.example"}), std::runtime_error);
  EXPECT_THROW(WsTestClient(port, {"/other", "", ""}), std::runtime_error);
  WsTestClient own(port, {"/ipc", "", "http://127.0.0.1:" + std::to_string(port)});
  own.send(R"({"id":1,"cmd":"app_version","args":{}})");
  EXPECT_EQ(own.receive(), R"({"id":1,"ok":"0.1.7"})");
}

// A station that floods a session makes an event per call, each with the whole
// log; a slow client must neither make the bridge queue them all nor miss the end.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Everything runs about ten times slower under a sanitizer.
constexpr int kCalls = 1000;
#else
constexpr int kCalls = 5000;
#endif
constexpr auto kSlowClientPause = 20ms;

TEST_F(BridgeTest, SlowClientUnderAFlood) {
  PageClient page(server->port());
  PageClient slow(server->port());
  const auto started = start_csms(page, "CP-FLOOD");
  const std::string id = started.first;
  const std::uint16_t port = started.second;
  auto station = connect_station(port, "CP-FLOOD");

  // The slow client takes a message now and then until the station has gone,
  // then asks for the log. Logs are only parsed at the end: they are large.
  const std::string frames_prefix = R"({"event":"frames-updated","payload":)";
  const std::string session_prefix = R"({"event":"session-updated","payload":)";
  std::string last_frames_text;
  std::optional<json> final_frames;
  std::string slow_failure;
  std::thread reader([&] {
    try {
      for (;;) {
        auto text = slow.ws().receive(60s);
        std::this_thread::sleep_for(kSlowClientPause);
        if (text.starts_with(frames_prefix)) {
          last_frames_text = std::move(text);
        } else if (text.starts_with(session_prefix)) {
          const auto payload = json::parse(text)["payload"];
          if (payload["sessionId"] == id && payload["info"]["connected"] == false) break;
        }
      }
      final_frames = slow.ok("get_frames", {{"id", id}});
    } catch (const std::exception& e) {
      slow_failure = e.what();
    }
  });

  for (int i = 0; i < kCalls; ++i) {
    station->send(ocpp::build_call("hb-" + std::to_string(i), "Heartbeat", json::object()));
  }
  for (int i = 0; i < kCalls; ++i) {
    const auto answer = ocpp::parse_frame(station->receive(60s));
    ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(answer));
  }
  station->close();
  reader.join();

  ASSERT_EQ(slow_failure, "");
  ASSERT_TRUE(final_frames);
  ASSERT_FALSE(last_frames_text.empty());
  const auto last = json::parse(last_frames_text)["payload"];
  EXPECT_EQ(last["sessionId"], id);
  EXPECT_EQ(last["frames"], *final_frames);
  int heartbeats = 0;
  for (const auto& f : *final_frames) heartbeats += f.value("action", "") == "Heartbeat";
  EXPECT_EQ(heartbeats, kCalls);
  // A log per session, a status event, a reply or two: never thousands.
  EXPECT_LE(server->queue_high_water(), 8u);
}

}  // namespace
}  // namespace bridge
