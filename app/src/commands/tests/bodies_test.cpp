// The command bodies: main paths, error texts and the declaration-order replies.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "command_fixture.hpp"
#include "commands/window.hpp"
#include "ocpp/frame.hpp"
#include "outbound_queue.hpp"

namespace pylonne {
namespace {

using ocpp::json;
using Commands = testing::CommandTest;

// Valid csms-mode create_session arguments with an empty address and empty credentials. Keys in
// changes overwrite or add, and none can be dropped.
json create_args(const json& changes) {
  json args = {{"mode", "csms"}, {"version", "1.6"}, {"cpId", "CP-1"}, {"port", 9000},
               {"csmsUrl", ""},  {"authUser", ""},   {"authPass", ""}};
  for (const auto& [k, v] : changes.items()) args[k] = v;
  return args;
}

// A frame record with a fixed timestamp, so get_frames output can be compared as text. Fields left
// unset are left out of the written record.
FrameRecord record(std::uint64_t seq, std::string dir) {
  FrameRecord r;
  r.seq = seq;
  r.ts = "2026-01-02T03:04:05.123+00:00";
  r.dir = std::move(dir);
  return r;
}

// --- small commands ---------------------------------------------------------

TEST_F(Commands, AppVersion) {
  EXPECT_EQ(call("app_version").body, "\"0.1.7\"");
}

// Only the exact text "2.0.1" gets a 10-entry charge-point list. Every other version, including ""
// and "2.0.1 " with a trailing space, gets nine actions on each side.
TEST_F(Commands, GetActionsPicksListsByExactVersion) {
  const struct {
    const char* version;
    std::size_t cp, csms;
  } cases[] = {{"2.0.1", 10, 9}, {"1.6", 9, 9}, {"2.1", 9, 9}, {"", 9, 9}, {"2.0.1 ", 9, 9}};
  for (const auto& c : cases) {
    const auto catalogue = ok("get_actions", {{"version", c.version}});
    EXPECT_EQ(catalogue.size(), 2u) << c.version;
    EXPECT_EQ(catalogue["cp"].size(), c.cp) << c.version;
    EXPECT_EQ(catalogue["csms"].size(), c.csms) << c.version;
  }
  // Keys inside each action entry appear in alphabetical order: action, group, hint, key, label.
  const auto reply = call("get_actions", {{"version", "1.6"}});
  EXPECT_TRUE(reply.body.starts_with(
      R"({"cp":[{"action":"BootNotification","group":"lifecycle","hint":"上电注册，CSMS 必须返回 Accepted","key":"BootNotification","label":"BootNotification"},)"))
      << reply.body;
}

// A Window that counts show and set_focus calls and returns the preset error text, if any, from
// each.
class WindowDouble : public Window {
 public:
  std::optional<std::string> show() override {
    ++shows;
    return show_error;
  }
  std::optional<std::string> set_focus() override {
    ++focuses;
    return focus_error;
  }
  std::optional<std::string> show_error, focus_error;
  int shows = 0, focuses = 0;
};

// With no window in the context, window_ready fails with a fixed text.
TEST_F(Commands, WindowReady) {
  // Not a window.
  auto reply = call("window_ready");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "window_ready: the caller is not a window");

  WindowDouble window;
  ctx.window = &window;
  // Twice in a row: shown and focused each time.
  EXPECT_EQ(call("window_ready").body, "null");
  EXPECT_EQ(call("window_ready").body, "null");
  EXPECT_EQ(window.shows, 2);
  EXPECT_EQ(window.focuses, 2);

  // A failed focus is ignored.
  window.focus_error = "focus refused";
  EXPECT_EQ(call("window_ready").body, "null");

  // A failed show is the reply, and focus is not tried.
  window.show_error = "the window is gone";
  reply = call("window_ready");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "the window is gone");
  // focuses is still 3 from the three earlier calls, so focus was not tried after show failed.
  EXPECT_EQ(window.focuses, 3);
}

// --- create_session -------------------------------------------------------------

TEST_F(Commands, CreateSessionReplyIsInDeclarationOrder) {
  // The inputs carry white space at both ends, including U+3000 and U+00A0, to show which fields
  // are trimmed. csmsUrl and authUser are trimmed, while cpId and authPass are kept as given.
  const auto reply = call("create_session", create_args({{"mode", "cp"},
                                                         {"version", "2.0.1"},
                                                         {"cpId", " CP-1 "},
                                                         {"port", 65535},
                                                         {"csmsUrl", "\u3000 ws://h/ocpp/CP-1\t"},
                                                         {"authUser", " admin\u00a0"},
                                                         {"authPass", " p w "}}));
  ASSERT_TRUE(reply.ok) << reply.body;
  // The id is read back from the reply because the counter value is not known in advance.
  const std::string id = json::parse(reply.body)["info"]["id"];
  // Fields are in a fixed, unsorted order. An unset connectedCp still appears, as null.
  EXPECT_EQ(reply.body, R"({"info":{"id":")" + id +
                            R"(","port":65535,"version":"2.0.1","mode":"cp","cpId":" CP-1 ",)"
                            R"("connected":false,"connectedCp":null,"csmsUrl":"ws://h/ocpp/CP-1",)"
                            R"("authUser":"admin"}})");
  const auto& s = session(id);
  EXPECT_EQ(s.authPass, " p w ");
  EXPECT_EQ(s.profile.cpId, " CP-1 ");
  // A new session's transaction counter starts at 1, and it has no outbound queue.
  EXPECT_EQ(s.nextTransactionId, 1u);
  EXPECT_FALSE(s.outbound);
  // Creating a session emits no event to the page.
  EXPECT_TRUE(app->events().empty());

  // In csms mode an empty address is accepted and stored as absent, so the record shows null. With
  // no credentials, authUser is null too.
  const auto csms = ok("create_session", create_args({{"csmsUrl", ""}}))["info"];
  EXPECT_TRUE(csms["csmsUrl"].is_null());
  EXPECT_TRUE(csms["authUser"].is_null());
}

TEST_F(Commands, CreateSessionNeedsAnAddressOnlyInExactCpMode) {
  const std::string first = new_session();
  // An address of only spaces trims to empty and is refused.
  const auto reply = call("create_session", create_args({{"mode", "cp"}, {"csmsUrl", "   "}}));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "请填写 CSMS 地址（ws:// 或 wss://）");
  EXPECT_EQ(app->state.sessions.size(), 1u);
  // The failed call still used a counter value.
  const std::string next = new_session();
  // The refused call consumed one counter value between first and next, so the gap is at least
  // two.
  EXPECT_GE(std::stoull(next.substr(2)), std::stoull(first.substr(2)) + 2);

  // The check compares mode with exactly "cp", so "CP" with no address is accepted.
  EXPECT_TRUE(call("create_session", create_args({{"mode", "CP"}, {"csmsUrl", ""}})).ok);
}

// Credentials are kept when the trimmed user or the untrimmed password is non-empty. Then both are
// stored, the user trimmed and the password as given. So ("", "pw") stores user "" and password
// "pw", while ("   ", "") stores neither.
TEST_F(Commands, CreateSessionCredentials) {
  const struct {
    const char *user, *pass;
    std::optional<std::string> stored_user, stored_pass;
  } cases[] = {
      {"   ", "", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"", "pw", "", "pw"},
      {" bob ", " p ", "bob", " p "},
      {"bob", "", "bob", ""},
  };
  for (const auto& c : cases) {
    const auto info =
        ok("create_session", create_args({{"authUser", c.user}, {"authPass", c.pass}}))["info"];
    const auto& s = session(info["id"]);
    EXPECT_EQ(s.info.authUser, c.stored_user) << '"' << c.user << '"';
    EXPECT_EQ(s.authPass, c.stored_pass) << '"' << c.user << '"';
    // The reply's authUser is null exactly when no user was stored.
    EXPECT_EQ(info["authUser"], c.stored_user ? json(*c.stored_user) : json()) << c.user;
  }
}

TEST_F(Commands, CreateSessionFuelPatch) {
  // The profile create_session builds before patching: the default profile with cpId from the
  // argument.
  const auto defaults = [] {
    auto p = ocpp::default_cp_profile();
    p.cpId = "CP-1";
    return p;
  }();
  // Each case pairs a patch with the edit it should make to the default profile, and an empty edit
  // means the patch changed nothing. 4294967297 is 2^32 + 1, so connectorId keeps only its low 32
  // bits and becomes 1. Fractions, exponent forms, negatives, wrong types, non-object patches and
  // seqNo leave the profile as it was. every_field uses positional aggregate initialization, so
  // its order follows CpProfile's fields, not the patch keys.
  const struct {
    const char* name;
    json patch;
    void (*change)(ocpp::CpProfile&);
  } cases[] = {
      {"low_32_bits", {{"connectorId", 4294967297ULL}}, [](auto& p) { p.connectorId = 1; }},
      {"u64_max",
       {{"meterStart", std::numeric_limits<std::uint64_t>::max()}},
       [](auto& p) { p.meterStart = std::numeric_limits<std::uint64_t>::max(); }},
      {"fraction", {{"energyWh", 12.5}}, [](auto&) {}},
      {"exponent", json::parse(R"({"energyWh": 1e3})"), [](auto&) {}},
      {"negative", {{"energyWh", -5}}, [](auto&) {}},
      {"text_for_number", {{"soc", "5"}}, [](auto&) {}},
      {"number_for_text", {{"vendor", 5}}, [](auto&) {}},
      {"ignored_key", {{"seqNo", 3}, {"other", 1}}, [](auto&) {}},
      {"not_an_object", "text", [](auto&) {}},
      {"array", json::array({1}), [](auto&) {}},
      {"every_field",
       {{"cpId", "P"},
        {"vendor", ""},
        {"model", "M"},
        {"serial", "S"},
        {"firmware", "F"},
        {"idTag", "T"},
        {"idTagType", "Y"},
        {"connectorId", 2},
        {"evseId", 3},
        {"transactionId", 4},
        {"voltage", 5},
        {"currentA", 6},
        {"soc", 0},
        {"meterStart", 7},
        {"energyWh", 8},
        {"powerW", 9}},
       [](auto& p) { p = {"P", "", "M", "S", "F", "T", "Y", 7, 8, 9, 2, 3, 4, p.seqNo, 5, 6, 0}; }},
  };
  for (const auto& c : cases) {
    const auto info = ok("create_session", create_args({{"fuelPatch", c.patch}}))["info"];
    auto expected = defaults;
    c.change(expected);
    EXPECT_EQ(session(info["id"]).profile, expected) << c.name;
    // The session keeps the argument's cpId whatever the patch says.
    EXPECT_EQ(info["cpId"], "CP-1") << c.name;
  }
}

// --- start, stop, frames -------------------------------------------------------

TEST_F(Commands, UnknownSessionIds) {
  // Commands that need a session reply with the same fixed text for an unknown id. stop_session
  // and clear_frames reply null, and get_frames replies with an empty list.
  EXPECT_EQ(call("start_session", {{"id", "s-404"}}).body, "会话不存在");
  EXPECT_EQ(call("send_cp_call", {{"id", "s-404"}, {"key", "Heartbeat"}}).body, "会话不存在");
  EXPECT_EQ(call("send_csms_call", {{"id", "s-404"}, {"key", "Reset"}}).body, "会话不存在");
  EXPECT_EQ(call("self_check", {{"id", "s-404"}}).body, "会话不存在");
  EXPECT_EQ(call("build_report", {{"id", "s-404"}, {"note", ""}}).body, "会话不存在");
  EXPECT_EQ(call("stop_session", {{"id", "s-404"}}).body, "null");
  EXPECT_EQ(call("clear_frames", {{"id", "s-404"}}).body, "null");
  EXPECT_EQ(call("get_frames", {{"id", "s-404"}}).body, "[]");
  EXPECT_TRUE(app->state.sessions.empty());
  EXPECT_TRUE(app->events().empty());
}

// Each stop appends a system note with a larger seq, even when already stopped. Only connected is
// cleared, connectedCp keeps its value, and no event is emitted.
TEST_F(Commands, StopSessionNotesEveryStopWithoutEvents) {
  const auto id = new_session();
  session(id).info.connected = true;
  session(id).info.connectedCp = "CP-1";
  EXPECT_EQ(call("stop_session", {{"id", id}}).body, "null");
  EXPECT_EQ(call("stop_session", {{"id", id}}).body, "null");
  const auto& s = session(id);
  EXPECT_FALSE(s.info.connected);
  EXPECT_EQ(s.info.connectedCp, "CP-1");
  ASSERT_EQ(s.frames.size(), 2u);
  for (const auto& f : s.frames) {
    EXPECT_EQ(f.dir, "sys");
    EXPECT_EQ(f.note, "会话已停止");
  }
  EXPECT_LT(s.frames[0].seq, s.frames[1].seq);
  EXPECT_TRUE(app->events().empty());
}

// Three records: a system note, an incoming CALL and an outgoing error, each with different
// optional fields set.
TEST_F(Commands, GetFramesWritesRecordsInDeclarationOrder) {
  const auto id = new_session();
  auto& frames = session(id).frames;
  auto note = record(1, "sys");
  note.note = "已连接";
  auto call_in = record(2, "in");
  call_in.frameType = 2;
  call_in.id = "m1";
  call_in.action = "BootNotification";
  call_in.payload = json::parse(R"({"b":1,"a":{"d":[],"c":"中"}})");
  auto error_out = record(3, "out");
  error_out.frameType = 4;
  error_out.id = "m2";
  error_out.payload = json::object();
  error_out.error = json{{"description", "x"}, {"code", "NotImplemented"}};
  error_out.note = "effect";
  frames = {note, call_in, error_out};

  constexpr auto ts = R"("ts":"2026-01-02T03:04:05.123+00:00")";
  // Each record lists only its set fields, in the order seq, ts, dir, frameType, id, action,
  // payload, error, note. Keys inside payload and error come out sorted, so {"b":1,"a":...} is
  // written with a first.
  EXPECT_EQ(call("get_frames", {{"id", id}}).body,
            std::string(R"([{"seq":1,)") + ts + R"(,"dir":"sys","note":"已连接"},)" +
                R"({"seq":2,)" + ts +
                R"(,"dir":"in","frameType":2,"id":"m1","action":"BootNotification",)"
                R"("payload":{"a":{"c":"中","d":[]},"b":1}},)" +
                R"({"seq":3,)" + ts +
                R"(,"dir":"out","frameType":4,"id":"m2","payload":{},)"
                R"("error":{"code":"NotImplemented","description":"x"},"note":"effect"}])");
}

// Clearing empties the log but not the seq counter or seenActions. The next note's seq is still
// larger than the last one before the clear.
TEST_F(Commands, ClearFramesKeepsTheCounterGoing) {
  const auto id = new_session();
  call("stop_session", {{"id", id}});
  const auto before = session(id).frames.back().seq;
  session(id).seenActions = {"Heartbeat"};
  EXPECT_EQ(call("clear_frames", {{"id", id}}).body, "null");
  EXPECT_EQ(call("get_frames", {{"id", id}}).body, "[]");
  call("stop_session", {{"id", id}});
  ASSERT_EQ(session(id).frames.size(), 1u);
  EXPECT_GT(session(id).frames[0].seq, before);
  EXPECT_EQ(session(id).seenActions, std::vector<std::string>{"Heartbeat"});
  EXPECT_TRUE(app->events().empty());
}

// --- send commands without a connection ----------------------------------------

TEST_F(Commands, SendCpCallActionNames) {
  // Only keys that start with "TransactionEvent:" are mapped to TransactionEvent. The bare key and
  // one with a leading X keep their own text as the action.
  const auto id = new_session("2.0.1", "cp");
  const struct {
    const char *key, *action;
  } cases[] = {{"TransactionEvent:Started", "TransactionEvent"},
               {"TransactionEvent:", "TransactionEvent"},
               {"TransactionEvent", "TransactionEvent"},
               {"XTransactionEvent:Started", "XTransactionEvent:Started"},
               {"Heartbeat", "Heartbeat"},
               {"NoSuchKey", "NoSuchKey"}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("send_cp_call", {{"id", id}, {"key", c.key}}).body, "null") << c.key;
    const auto& last = session(id).frames.back();
    EXPECT_EQ(last.action, c.action) << c.key;
  }
  const auto& frames = session(id).frames;
  ASSERT_EQ(frames.size(), std::size(cases));
  // The Started key's payload carries eventType "Started", and the unknown key gets an empty
  // object.
  EXPECT_EQ(frames[0].payload->at("eventType"), "Started");
  EXPECT_EQ(frames.back().payload, json::object());
}

// Without a queue, send_cp_call still succeeds while send_csms_call fails, but only after logging.
// So each call leaves an outgoing CALL (frameType 2) with a fresh message id and emits one
// frames-updated event.
TEST_F(Commands, SendCallsWithoutAQueueStillLogAndTellThePage) {
  const auto id = new_session("1.6", "csms");
  EXPECT_EQ(call("send_cp_call", {{"id", id}, {"key", "Heartbeat"}}).body, "null");
  const auto reply = call("send_csms_call", {{"id", id}, {"key", "TransactionEvent:Started"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "没有已连接的充电桩");

  const auto& frames = session(id).frames;
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.dir, "out");
    EXPECT_EQ(f.frameType, 2);
    EXPECT_TRUE(f.id && !f.id->empty());
    EXPECT_FALSE(f.error);
    EXPECT_FALSE(f.note);
  }
  EXPECT_NE(frames[0].id, frames[1].id);
  EXPECT_LT(frames[0].seq, frames[1].seq);
  // On the CSMS side the key is used as the action unchanged, and on 1.6 this key builds an empty
  // payload.
  EXPECT_EQ(frames[1].action, "TransactionEvent:Started");
  EXPECT_EQ(frames[1].payload, json::object());

  const auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "frames-updated");
    EXPECT_EQ(e.sessionId, id);
  }
  // The second event carries the whole log of two frames, not only the new one.
  EXPECT_EQ(json::parse(events[1].payload)["frames"].size(), 2u);
}

// --- send and stop with a live queue ---------------------------------------------

class LiveQueue : public Commands {
 protected:
  // The next queued message, or nothing when none comes.
  std::optional<OutboundMessage> next_message() {
    // Runs the receive coroutine on io for at most 200 ms. got stays empty if nothing arrives in
    // that time.
    std::optional<OutboundMessage> got;
    boost::asio::co_spawn(io, receiver->next(),
                          [&](std::exception_ptr, auto message) { got = std::move(message); });
    // Needed because a previous run_for leaves io stopped, and a stopped context does not run
    // again until restarted.
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    return got;
  }

  boost::asio::io_context io;
  std::optional<OutboundReceiver> receiver;
  std::string id;

  void SetUp() override {
    Commands::SetUp();
    id = new_session("1.6", "csms");
    // The session holds the sending end, and the test keeps the receiving end.
    auto [sender, r] = outbound_channel_new(io.get_executor());
    session(id).outbound = std::move(sender);
    receiver.emplace(std::move(r));
  }
  // The queue waits on `io`, so it goes first.
  void TearDown() override {
    app->state.sessions.clear();
    Commands::TearDown();
  }
};

TEST_F(LiveQueue, SendCsmsCallQueuesTheLoggedCall) {
  EXPECT_EQ(call("send_csms_call", {{"id", id}, {"key", "Reset"}}).body, "null");
  // The queued text must equal a CALL rebuilt from the logged id and payload, so the log and the
  // wire agree.
  const auto& logged = session(id).frames.back();
  const auto message = next_message();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, OutboundMessage::Kind::Text);
  EXPECT_EQ(message->data, ocpp::build_call(*logged.id, "Reset", *logged.payload));
}

TEST_F(LiveQueue, AGoneWriterIsChannelClosedForTheCsmsSideOnly) {
  // Dropping the only receiver closes the channel, so later sends fail.
  receiver.reset();
  const auto reply = call("send_csms_call", {{"id", id}, {"key", "Reset"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "channel closed");
  // The charge-point side ignores the failed send and replies null. Both calls were still logged
  // and announced.
  EXPECT_EQ(call("send_cp_call", {{"id", id}, {"key", "Heartbeat"}}).body, "null");
  EXPECT_EQ(session(id).frames.size(), 2u);
  EXPECT_EQ(app->events().size(), 2u);
  // Stopping ignores the gone writer too.
  EXPECT_EQ(call("stop_session", {{"id", id}}).body, "null");
  EXPECT_FALSE(session(id).outbound);
}

TEST_F(LiveQueue, StopSessionQueuesACloseAndDropsTheQueue) {
  session(id).info.connected = true;
  // Queues a Close on the stored sender, then resets it.
  EXPECT_EQ(call("stop_session", {{"id", id}}).body, "null");
  EXPECT_FALSE(session(id).outbound);
  EXPECT_FALSE(session(id).info.connected);
  const auto message = next_message();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, OutboundMessage::Kind::Close);
  EXPECT_TRUE(message->data.empty());
  // The stored end was the only one: the queue is now closed.
  EXPECT_FALSE(next_message());

  // With no queue left, the CSMS side has no charge point to send to.
  EXPECT_EQ(call("send_csms_call", {{"id", id}, {"key", "Reset"}}).body, "没有已连接的充电桩");
}

// --- self-check -------------------------------------------------------------------

TEST_F(Commands, SelfCheckStepsFollowTheExactVersion) {
  // seenActions mixes actions from both versions. A step is marked seen only if its action is in
  // the list, and DataTransfer, which neither list has, is ignored.
  const std::vector<std::string> seen = {"Heartbeat", "TransactionEvent", "StartTransaction",
                                         "DataTransfer"};
  const std::string v16 =
      R"([{"action":"BootNotification","seen":false},{"action":"Heartbeat","seen":true},)"
      R"({"action":"StatusNotification","seen":false},{"action":"Authorize","seen":false},)"
      R"({"action":"StartTransaction","seen":true},{"action":"MeterValues","seen":false},)"
      R"({"action":"StopTransaction","seen":false}])";
  const std::string v201 =
      R"([{"action":"BootNotification","seen":false},{"action":"Heartbeat","seen":true},)"
      R"({"action":"StatusNotification","seen":false},{"action":"Authorize","seen":false},)"
      R"({"action":"TransactionEvent","seen":true},{"action":"MeterValues","seen":false}])";
  // Only the exact text "1.6" gets the seven-step list ending with StopTransaction. "2.0.1", "2.1"
  // and "1.6 " with a trailing space all get the six-step list.
  const struct {
    const char* version;
    const std::string& expected;
  } cases[] = {{"1.6", v16}, {"2.0.1", v201}, {"2.1", v201}, {"1.6 ", v201}};
  for (const auto& c : cases) {
    const auto id = new_session(c.version);
    session(id).seenActions = seen;
    EXPECT_EQ(call("self_check", {{"id", id}}).body, c.expected) << c.version;
  }
}

}  // namespace
}  // namespace pylonne
