// The local CSMS against a Beast client playing the charging station.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "ocpp/frame.hpp"
#include "recorder.hpp"
#include "state/session_task.hpp"
#include "ws_peers.hpp"

namespace pylonne {
namespace {

using testing::PeerMessage;
using testing::Recorder;
using testing::Station;
using namespace std::chrono_literals;

// Each test gets a fresh recorder, a free port and one running 1.6 csms session on it.
class LocalCsms : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> rec = Recorder::make();
  std::uint16_t port = testing::free_port();
  std::string id;

  void SetUp() override {
    id = testing::add_session(rec->state, "csms", "1.6", port);
    run_session(rec, id, "csms", port);
    // Waiting for the listening note keeps a test's first connect from racing the server's bind.
    ASSERT_TRUE(rec->wait_note(id, "本地 CSMS 已监听 127.0.0.1:" + std::to_string(port)));
  }
  void TearDown() override { rec->detach(); }

  Session session() { return testing::snapshot(rec->state, id); }

  // Sends a CALL and returns the parsed answer.
  ocpp::ParseOutcome call(Station& st, const std::string& msgId, const std::string& action,
                          const std::string& payload = "{}") {
    // The CALL text is pasted together as a string, so msgId and action must contain no quotes.
    // Only the answer carrying msgId is read, and no answer becomes a ParseError.
    st.send_text(R"([2,")" + msgId + R"(",")" + action + R"(",)" + payload + "]");
    auto text = st.read_answer(msgId);
    if (!text) return ocpp::ParseError{"no answer"};
    return ocpp::parse_frame(*text);
  }

  std::vector<Event> events_after(std::size_t from) {
    auto evs = rec->events();
    // from is clamped to the event count, so a mark past the end gives an empty list instead of an
    // iterator beyond end().
    return {evs.begin() + static_cast<std::ptrdiff_t>(std::min(from, evs.size())), evs.end()};
  }
};

TEST_F(LocalCsms, ConnectAndDisconnectNotesAndEventsInOrder) {
  std::size_t mark = rec->events().size();
  Station st;
  // Of the offers, foo is skipped and OCPP2.0.1 is chosen with its case as offered, even though
  // the session runs 1.6. connectedCp below is still CP-TEST, not the URL path.
  ASSERT_EQ(st.connect(port, "/some-other-cp", {"foo", "OCPP2.0.1, ocpp1.6"}), std::nullopt);
  EXPECT_EQ(st.selected_protocol(), "OCPP2.0.1");
  ASSERT_TRUE(rec->wait_connected(id, true));
  ASSERT_TRUE(rec->wait_note(id, "充电桩已连接"));
  auto evs = events_after(mark);
  // On connect, session-updated comes before frames-updated; on close the order is reversed and
  // there are exactly two events.
  ASSERT_GE(evs.size(), 2U);
  EXPECT_EQ(evs[0].name, "session-updated");
  auto info = ocpp::json::parse(evs[0].payload)["info"];
  EXPECT_EQ(info["connectedCp"], "CP-TEST");
  EXPECT_EQ(evs[1].name, "frames-updated");
  EXPECT_TRUE(session().outbound);

  mark = rec->events().size();
  EXPECT_EQ(st.close().kind, PeerMessage::Kind::Closed);
  ASSERT_TRUE(rec->wait_connected(id, false));
  evs = events_after(mark);
  ASSERT_EQ(evs.size(), 2U);
  EXPECT_EQ(evs[0].name, "frames-updated");
  EXPECT_EQ(evs[1].name, "session-updated");
  EXPECT_EQ(ocpp::json::parse(evs[1].payload)["info"]["connectedCp"], nullptr);
  Session s = session();
  EXPECT_EQ(testing::notes(s),
            (std::vector<std::string>{"本地 CSMS 已监听 127.0.0.1:" + std::to_string(port),
                                      "充电桩已连接", "充电桩断开连接"}));
  EXPECT_FALSE(s.outbound);

  // A station without any offer is accepted too, with no subprotocol chosen.
  Station again;
  // With no subprotocol offered, the upgrade still succeeds and none is selected.
  ASSERT_EQ(again.connect(port), std::nullopt);
  EXPECT_EQ(again.selected_protocol(), std::nullopt);
}

TEST_F(LocalCsms, AnswerTableThroughTheWireAndCountersAcrossReconnects) {
  auto station = std::make_unique<Station>();
  ASSERT_EQ(station->connect(port, "/CP", {"ocpp1.6"}), std::nullopt);
  for (const char* action : {"BootNotification", "Heartbeat", "Authorize"}) {
    auto r = call(*station, std::string("m-") + action, action);
    ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(r)) << action;
  }
  // The transaction counter starts at 4 and steps by 4. The first StartTransaction gets 4 and
  // leaves nextTransactionId at 8; after the reconnect, the next start gets 8.
  auto start = call(*station, "m-start", "StartTransaction", R"({"connectorId":1})");
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(start));
  EXPECT_EQ(std::get<ocpp::CallResult>(start).payload["transactionId"], 4);
  auto unknown = call(*station, "m-foo", "FooBar");
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(unknown));
  // An unknown action is answered with a CALLRESULT carrying an empty object, not a CALLERROR.
  EXPECT_EQ(std::get<ocpp::CallResult>(unknown).payload, ocpp::json::object());
  (void)call(*station, "m-hb2", "Heartbeat");
  (void)call(*station, "m-hb3", "heartbeat");
  // 16 = 2 notes (listening, connected) + 7 CALLs × 2 records each.
  ASSERT_TRUE(testing::eventually([&] { return session().frames.size() >= 16; }));

  Session s = session();
  EXPECT_EQ(s.seenActions, (std::vector<std::string>{"BootNotification", "Heartbeat", "Authorize",
                                                     "StartTransaction", "FooBar", "heartbeat"}));
  EXPECT_EQ(s.nextTransactionId, 8U);
  // Each CALL's records stand next to each other: "in" CALL, then "out" CALLRESULT.
  for (std::size_t i = 2; i + 1 < s.frames.size(); i += 2) {
    EXPECT_EQ(s.frames[i].dir, "in");
    EXPECT_EQ(s.frames[i].frameType, 2);
    EXPECT_EQ(s.frames[i + 1].dir, "out");
    EXPECT_EQ(s.frames[i + 1].frameType, 3);
    EXPECT_EQ(s.frames[i + 1].id, s.frames[i].id);
    EXPECT_FALSE(s.frames[i + 1].action);
  }

  // A broken TCP connection, then a new station: the counter goes on.
  station->drop();
  ASSERT_TRUE(rec->wait_connected(id, false));
  auto last = testing::notes(session()).back();
  EXPECT_TRUE(last.starts_with("连接中断: ")) << last;
  station = std::make_unique<Station>();
  ASSERT_EQ(station->connect(port), std::nullopt);
  auto again = call(*station, "m-start2", "StartTransaction", R"({"connectorId":1})");
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(again));
  EXPECT_EQ(std::get<ocpp::CallResult>(again).payload["transactionId"], 8);
}

// A 2.0.1 station reads `currentTime` with at most three decimal places; the
// log's records carry the same form.
TEST_F(LocalCsms, TimeStampsHaveAtMostMilliseconds) {
  // A second session, on its own port inside the same fixture, runs the 2.0.1 answer table.
  const std::uint16_t port201 = testing::free_port();
  const std::string id201 = testing::add_session(rec->state, "csms", "2.0.1", port201);
  run_session(rec, id201, "csms", port201);
  ASSERT_TRUE(rec->wait_note(id201, "本地 CSMS 已监听 127.0.0.1:" + std::to_string(port201)));
  Station st;
  ASSERT_EQ(st.connect(port201, "/CP", {"ocpp2.0.1"}), std::nullopt);
  // The fraction is optional but has exactly three digits when present; the offset is always
  // +00:00.
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?\+00:00)");
  for (const char* action : {"BootNotification", "Heartbeat"}) {
    auto r = call(st, std::string("m-") + action, action);
    ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(r)) << action;
    const auto& payload = std::get<ocpp::CallResult>(r).payload;
    ASSERT_TRUE(payload.contains("currentTime")) << payload;
    const std::string now = payload["currentTime"];
    EXPECT_TRUE(std::regex_match(now, form)) << action << ": " << now;
  }
  // 6 = 2 notes + 2 CALLs × 2 records.
  ASSERT_TRUE(
      testing::eventually([&] { return testing::snapshot(rec->state, id201).frames.size() >= 6; }));
  for (const auto& record : testing::snapshot(rec->state, id201).frames) {
    EXPECT_TRUE(std::regex_match(record.ts, form)) << record.ts;
  }
}

TEST_F(LocalCsms, StationAnswersBadTextAndBinaryAreRecordedOrIgnored) {
  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
  // A CALLRESULT and a CALLERROR with no CALL of ours to match are recorded as "in" and get no
  // reply.
  st.send_text(R"([3,"r1",{"b":1,"a":2}])");
  st.send_text(R"([4,"r2","GenericError","went wrong",{"k":1}])");
  st.send_text("not json");
  st.send_text(R"({"a":1})");
  // The binary frame leaves no record. The 8 records are 2 notes, r1, r2, the two non-OCPP notes,
  // then the Heartbeat CALL and its answer.
  st.send_binary("\x01\x02");
  // Nothing was sent for any of these: the next text is the Heartbeat's answer.
  st.send_text(R"([2,"hb","Heartbeat",{}])");
  PeerMessage m = st.read();
  ASSERT_EQ(m.kind, PeerMessage::Kind::Text);
  EXPECT_TRUE(m.data.starts_with(R"([3,"hb",)")) << m.data;
  ASSERT_TRUE(testing::eventually([&] { return session().frames.size() >= 8; }));

  Session s = session();
  ASSERT_EQ(s.frames.size(), 8U);
  const FrameRecord& result = s.frames[2];
  EXPECT_EQ(result.dir, "in");
  EXPECT_EQ(result.frameType, 3);
  // The payload keys are written sorted, whatever order the station sent them in.
  EXPECT_EQ(ocpp::to_compact(*result.payload), R"({"a":2,"b":1})");
  EXPECT_FALSE(result.action || result.error);
  const FrameRecord& error = s.frames[3];
  EXPECT_EQ(error.frameType, 4);
  // The CALLERROR's code and description go into error, and its details object goes into payload.
  EXPECT_EQ(*error.error, (ocpp::json{{"code", "GenericError"}, {"description", "went wrong"}}));
  EXPECT_EQ(*error.payload, (ocpp::json{{"k", 1}}));
  EXPECT_EQ(s.frames[4].note, "非法帧: invalid_json");
  EXPECT_EQ(s.frames[5].note, "非法帧: not_ocpp_j_array");
  EXPECT_EQ(s.frames[6].action, "Heartbeat");
  // Only CALLs count as seen actions.
  EXPECT_EQ(s.seenActions, std::vector<std::string>{"Heartbeat"});
}

TEST_F(LocalCsms, PingIsAnsweredAndNotRecorded) {
  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  st.ping("abc");
  st.send_text(R"([2,"hb","Heartbeat",{}])");
  ASSERT_TRUE(st.read_answer("hb"));
  // The library's own Pong and the one queued by the session.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // Reads with a 50 ms wait until both pongs have arrived or 5 s have passed.
  while (st.pongs().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    (void)st.read(50ms);
  }
  EXPECT_EQ(st.pongs(), (std::vector<std::string>{"abc", "abc"}));
  Session s = session();
  EXPECT_EQ(s.frames.size(), 4U);  // listening, connected, the CALL and its answer
}

TEST_F(LocalCsms, InvalidUtf8EndsTheConnection) {
  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
  // Bytes that are not valid UTF-8 in a text frame end the connection, with a break note logged.
  st.send_raw_text_frame("[\xff\xfe]");
  PeerMessage m = st.read();
  // Any reply other than a timeout counts, whether a Close or a dropped connection.
  EXPECT_NE(m.kind, PeerMessage::Kind::Timeout);
  ASSERT_TRUE(rec->wait_connected(id, false));
  std::string last = testing::notes(session()).back();
  EXPECT_TRUE(last.starts_with("连接中断: ")) << last;
}

TEST_F(LocalCsms, SilentStationAfterOurCloseIsCutOffAndTheNextServed) {
  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
  // The station neither reads our Close nor ends its TCP connection.
  st.send_raw_text_frame("[\xff\xfe]");
  // The wait is stretched to 15 s, giving the server time to give up on a station that never
  // answers the Close.
  ASSERT_TRUE(rec->wait_connected(id, false, 15s));
  std::string last = testing::notes(session()).back();
  EXPECT_TRUE(last.starts_with("连接中断: ")) << last;

  Station next;
  ASSERT_EQ(next.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
}

TEST_F(LocalCsms, StopSendsEmptyCloseAndTheServerAcceptsAgain) {
  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
  testing::stop_like_command(rec->state, id);
  PeerMessage m = st.read();
  ASSERT_EQ(m.kind, PeerMessage::Kind::Closed);
  // The stop sends a Close frame with no status code or reason.
  EXPECT_TRUE(m.closeBodyEmpty);
  ASSERT_TRUE(rec->wait_connected(id, false));
  auto n = testing::notes(session());
  ASSERT_GE(n.size(), 2U);
  // The stop note is logged just before the disconnect note.
  EXPECT_EQ(n[n.size() - 2], "会话已停止");
  EXPECT_EQ(n.back(), "充电桩断开连接");

  Station next;
  ASSERT_EQ(next.connect(port), std::nullopt);
  ASSERT_TRUE(testing::eventually([&] { return session().info.connected; }));
}

TEST_F(LocalCsms, FailedHandshakeIsLoggedAndTheNextStationServed) {
  // A plain HTTP request, not an upgrade.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /CP HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(testing::eventually([&] {
    auto n = testing::notes(session());
    // Two notes: the listening note, then one starting with the handshake-failure prefix.
    return n.size() == 2 && n[1].starts_with("握手失败: ");
  }));
  ::close(fd);
  // A failed handshake never marks the session connected.
  EXPECT_FALSE(session().info.connected);

  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
}

TEST_F(LocalCsms, SecondSessionOnTheSamePortFailsToStart) {
  std::string other = testing::add_session(rec->state, "csms", "1.6", port);
  run_session(rec, other, "csms", port);
  // Waiting for disconnected also serves as waiting for the failed start to finish.
  ASSERT_TRUE(rec->wait_connected(other, false));
  Session s = testing::snapshot(rec->state, other);
  // The bind failure is the only record; no listening note is logged.
  ASSERT_EQ(s.frames.size(), 1U);
  std::string prefix = "启动失败: 端口 " + std::to_string(port) + " 绑定失败: ";
  EXPECT_TRUE(s.frames[0].note->starts_with(prefix)) << *s.frames[0].note;
  // The note carries a reason after the prefix.
  EXPECT_GT(s.frames[0].note->size(), prefix.size());
  std::vector<std::string> names;
  for (const Event& e : rec->events()) {
    if (e.sessionId == other) names.push_back(e.name);
  }
  // A failed start emits frames-updated and then session-updated for that session, nothing else.
  EXPECT_EQ(names, (std::vector<std::string>{"frames-updated", "session-updated"}));
}

TEST_F(LocalCsms, CommandAndSessionMessagesArriveWholeAndInOrder) {
  Station st;
  ASSERT_EQ(st.connect(port), std::nullopt);
  ASSERT_TRUE(rec->wait_connected(id, true));
  std::optional<OutboundSender> sender;
  {
    std::lock_guard lock(rec->state.sessions_mutex);
    // The sender is copied out under the lock, so the commands thread sends without holding
    // sessions_mutex.
    sender = find_session_mut(rec->state.sessions, id)->outbound;
  }
  ASSERT_TRUE(sender);
  constexpr int kCount = 150;
  const std::string filler(20000, 'x');
  auto commandText = [&](int i) {
    return R"([2,"cmd-)" + std::to_string(i) + R"(","DataTransfer",{"data":")" + filler + "\"}]";
  };
  // About 3 MB of commands go out from another thread while the station sends 150 Heartbeats. The
  // two streams may interleave on the wire, but each must arrive whole and in its own order.
  std::thread commands([&] {
    for (int i = 0; i < kCount; ++i)
      (void)outbound_send(*sender, OutboundMessage::text(commandText(i)));
  });
  for (int i = 0; i < kCount; ++i)
    st.send_text(R"([2,"hb-)" + std::to_string(i) + R"(","Heartbeat",{}])");
  commands.join();
  sender.reset();

  int nextCmd = 0;
  int nextAnswer = 0;
  while (nextCmd < kCount || nextAnswer < kCount) {
    PeerMessage m = st.read();
    ASSERT_EQ(m.kind, PeerMessage::Kind::Text);
    // Commands are CALLs and start with "[2,"; everything else must be the next Heartbeat answer.
    if (m.data.starts_with("[2,")) {
      EXPECT_EQ(m.data, commandText(nextCmd));
      ++nextCmd;
    } else {
      // The closing quote keeps hb-1 from matching hb-10.
      EXPECT_TRUE(m.data.starts_with(R"([3,"hb-)" + std::to_string(nextAnswer) + "\""));
      ++nextAnswer;
    }
  }
}

}  // namespace
}  // namespace pylonne
