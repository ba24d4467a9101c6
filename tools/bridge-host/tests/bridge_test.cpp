// Through the bridge: a page client drives real sessions over the WebSocket,
// and a real WebSocket station talks to the local CSMS. What a client is told
// follows the order in which things happened, even when it reads late.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bridge/server.hpp"
#include "event_order.hpp"
#include "ocpp/actions.hpp"
#include "ocpp/frame.hpp"
#include "ocpp/json.hpp"
#include "ocpp/profile.hpp"
#include "state/app_state.hpp"
#include "ws_peers.hpp"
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

// --- the order of what a client is told -------------------------------------

// The seq mark as the emitters hand each other event to the clients. A sink
// attached before a client reads it just before that client queues the
// event; one attached after, just after.
class MarkSink : public EventSink {
 public:
  void push(const pylonne::Event&) override {
    std::lock_guard lock(mutex_);
    marks_.push_back(pylonne::seq_mark());
  }
  void frames_changed(std::string_view) override {}
  std::vector<std::uint64_t> marks() const {
    std::lock_guard lock(mutex_);
    return marks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> marks_;
};

// A page client that reads only when told to, and checks every event it reads
// against when the other events were queued for it.
class Watcher {
 public:
  Watcher(BridgeApp& app, std::uint16_t port) : client_(port) {
    app.attach(before_);
    // A reply means the client is attached.
    client_.ok("app_version", json::object());
    app.attach(after_);
  }

  // Reads events until it has taken every update queued for it and the last
  // list of each of `ids` is its whole log, pausing `pause` after each.
  void catch_up(pylonne::AppState& state, const std::vector<std::string>& ids,
                std::chrono::milliseconds pause = {}) {
    while (!caught_up(state, ids)) {
      const auto message = json::parse(client_.ws().receive(60s));
      if (message.contains("event")) {
        check_.taken(message["event"].get<std::string>(), message["payload"]);
      }
      std::this_thread::sleep_for(pause);
    }
  }

  pylonne::testing::OrderCheck& check() {
    const auto before = before_->marks();
    const auto after = after_->marks();
    for (; fed_ < std::min(before.size(), after.size()); ++fed_) {
      check_.queued(before[fed_], after[fed_]);
    }
    return check_;
  }

  std::size_t updates_taken() const {
    const auto taken = check_.taken_so_far();
    return static_cast<std::size_t>(
        std::count_if(taken.begin(), taken.end(), [](const auto& t) { return !t.list; }));
  }

 private:
  bool caught_up(pylonne::AppState& state, const std::vector<std::string>& ids) {
    return updates_taken() == check().queued_so_far() && check_.ends_on_whole_logs(state, ids);
  }

  std::shared_ptr<MarkSink> before_ = std::make_shared<MarkSink>();
  std::shared_ptr<MarkSink> after_ = std::make_shared<MarkSink>();
  PageClient client_;
  pylonne::testing::OrderCheck check_;
  std::size_t fed_ = 0;
};

class BridgeOrderTest : public BridgeTest {
 protected:
  // A local CSMS session whose station has just sent a flood, while the
  // watcher read nothing: the bridge's writer for it is stuck behind a full
  // socket, so what comes next waits in its queue.
  struct Busy {
    std::string id;
    std::unique_ptr<WsTestClient> station;
  };
  Busy keep_busy(PageClient& page) {
    Busy busy;
    std::uint16_t port = 0;
    std::tie(busy.id, port) = start_csms(page, "CP-BUSY");
    busy.station = connect_station(port, "CP-BUSY");
    for (int i = 0; i < kBusyCalls; ++i) {
      busy.station->send(ocpp::build_call("b-" + std::to_string(i), "Heartbeat", json::object()));
    }
    for (int i = 0; i < kBusyCalls; ++i) busy.station->receive(60s);
    return busy;
  }

  // Creates and starts a session; its id.
  std::string create(PageClient& page, const json& args) {
    json all = {{"version", "1.6"}, {"port", 0},      {"csmsUrl", ""},
                {"authUser", ""},   {"authPass", ""}};
    all.update(args);
    const std::string id = page.ok("create_session", all)["info"]["id"];
    EXPECT_EQ(page.ok("start_session", {{"id", id}}), json());
    return id;
  }

  // Once the watcher has caught up: the update saying `id` is connected comes
  // before the first list holding the record, and no list breaks the order.
  void expect_connected_before(Watcher& watcher, const std::vector<std::string>& ids,
                               const std::string& id, std::string_view dir) {
    auto& state = app->app_state();
    watcher.catch_up(state, ids);
    const auto record = pylonne::testing::seq_of(state, id, dir, "BootNotification");
    ASSERT_TRUE(record);
    auto& check = watcher.check();
    const auto taken = check.taken_so_far();
    const auto connected = pylonne::testing::first_update(taken, id, true);
    const auto listed = pylonne::testing::first_list_holding(taken, id, *record);
    ASSERT_TRUE(connected && listed);
    EXPECT_LT(*connected, *listed);
    EXPECT_EQ(check.breaches(state), std::vector<std::string>{});
  }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr int kBusyCalls = 1000;
#else
  static constexpr int kBusyCalls = 3000;
#endif
};

TEST_F(BridgeOrderTest, AChargePointIsConnectedBeforeItsBootNotificationIsListed) {
  PageClient page(server->port());
  Watcher watcher(*app, server->port());
  const Busy busy = keep_busy(page);

  pylonne::testing::CsmsPeer csms;
  const std::string id = create(
      page, {{"mode", "cp"},
             {"cpId", "CP-ORDER"},
             {"csmsUrl", "ws://127.0.0.1:" + std::to_string(csms.port()) + "/CP-ORDER"}});
  ASSERT_TRUE(csms.accept());
  // Logged before it is sent.
  const auto boot = csms.read();
  ASSERT_EQ(boot.kind, pylonne::testing::PeerMessage::Kind::Text);
  ASSERT_NE(boot.data.find("BootNotification"), std::string::npos);

  expect_connected_before(watcher, {busy.id, id}, id, "out");
}

TEST_F(BridgeOrderTest, AStationIsConnectedBeforeItsBootNotificationIsListed) {
  PageClient page(server->port());
  Watcher watcher(*app, server->port());
  const Busy busy = keep_busy(page);

  const auto [id, port] = start_csms(page, "CP-ORDER");
  auto station = connect_station(port, "CP-ORDER");
  station->send(
      ocpp::build_call("boot-1", "BootNotification",
                       ocpp::build_cp_call("1.6", "BootNotification", ocpp::default_cp_profile())));
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(ocpp::parse_frame(station->receive())));

  expect_connected_before(watcher, {busy.id, id}, id, "in");
}

// Two stations flood two sessions, each disconnecting and connecting again
// between its floods, while a slow client reads: every list it reads is
// checked against the updates queued before and after it.
TEST_F(BridgeOrderTest, ASlowClientDuringFloodsWithConnectsAndDisconnects) {
  constexpr int kSessions = 2;
  constexpr int kRounds = 4;
  constexpr int kFlood = kCalls / 10;
  PageClient page(server->port());
  Watcher watcher(*app, server->port());
  std::vector<std::string> ids;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < kSessions; ++i) {
    const auto [id, port] = start_csms(page, "CP-" + std::to_string(i));
    ids.push_back(id);
    ports.push_back(port);
  }

  std::vector<std::string> failures(kSessions);
  std::vector<std::thread> stations;
  for (int i = 0; i < kSessions; ++i) {
    stations.emplace_back([&, i] {
      try {
        for (int round = 0; round < kRounds; ++round) {
          auto station = connect_station(ports[i], "CP-" + std::to_string(i));
          for (int n = 0; n < kFlood; ++n) {
            station->send(ocpp::build_call("hb-" + std::to_string(n), "Heartbeat", json::object()));
          }
          for (int n = 0; n < kFlood; ++n) station->receive(60s);
          station->close();
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  // Each disconnect is announced after its end note: once the last is taken,
  // the logs are final.
  const auto updates = static_cast<std::size_t>(2 * kSessions * kRounds);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  std::string reading;
  try {
    while (watcher.updates_taken() < updates && std::chrono::steady_clock::now() < deadline) {
      watcher.catch_up(app->app_state(), ids, 5ms);
      std::this_thread::sleep_for(5ms);
    }
  } catch (const std::exception& e) {
    reading = e.what();
  }
  for (auto& t : stations) t.join();
  EXPECT_EQ(failures, std::vector<std::string>(kSessions));
  ASSERT_EQ(reading, "");
  EXPECT_EQ(watcher.updates_taken(), updates);
  EXPECT_EQ(watcher.check().breaches(app->app_state()), std::vector<std::string>{});
}

}  // namespace
}  // namespace bridge
