// The charge-point client against a Beast server playing the CSMS.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ocpp/frame.hpp"
#include "ocpp/profile.hpp"
#include "recorder.hpp"
#include "state/events.hpp"
#include "state/session_task.hpp"
#include "ws_peers.hpp"

namespace pylonne {
namespace {

using testing::CsmsPeer;
using testing::PeerMessage;
using testing::Recorder;
using namespace std::chrono_literals;

// Prints each recorded frame as compact JSON, one per line, for use as a failure message.
std::string dump(const Session& s) {
  std::string out;
  for (const auto& f : s.frames) out += ocpp::to_compact(frame_to_json(f)) + "\n";
  return out;
}

// Each test gets a fresh Recorder. start() adds a session with the given address and credentials
// and runs it; the id is reassigned on each call, so a loop can start one session after another.
class CpClient : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> rec = Recorder::make();
  std::string id;

  void start(std::optional<std::string> url, std::optional<std::string> user = std::nullopt,
             std::optional<std::string> pass = std::nullopt, const std::string& version = "1.6",
             const std::string& mode = "cp") {
    id = testing::add_session(rec->state, mode, version, 0, url, user, pass);
    run_session(rec, id, mode, 0);
  }
  void TearDown() override { rec->detach(); }
  Session session() { return testing::snapshot(rec->state, id); }
  std::string url(const CsmsPeer& peer, const std::string& path = "/ocpp/CP-TEST") {
    return "ws://127.0.0.1:" + std::to_string(peer.port()) + path;
  }
  // Reads the next text and parses it.
  ocpp::ParseOutcome next(CsmsPeer& peer) {
    PeerMessage m = peer.read();
    // A close or binary message becomes a ParseError, so callers' holds_alternative<Call> checks
    // fail instead of parsing non-text data.
    if (m.kind != PeerMessage::Kind::Text) return ocpp::ParseError{"no text"};
    return ocpp::parse_frame(m.data);
  }
  // Waits until the session reports it is disconnected, then returns its last note, or "" when it
  // has none.
  std::string start_failure() {
    EXPECT_TRUE(rec->wait_connected(id, false));
    auto n = testing::notes(session());
    return n.empty() ? "" : n.back();
  }
};

TEST_F(CpClient, ConnectsThenLogsAnnouncesAndRegisters) {
  CsmsPeer peer;
  const std::string address = url(peer);
  // The session is added here rather than through start() so its profile vendor can be changed
  // under sessions_mutex before it runs. The BootNotification below must still carry the default
  // profile's vendor.
  id = testing::add_session(rec->state, "cp", "1.6", 0, address, "user", "pass");
  {
    std::lock_guard lock(rec->state.sessions_mutex);
    find_session_mut(rec->state.sessions, id)->profile.vendor = "NotTheDefault";
  }
  run_session(rec, id, "cp", 0);
  ASSERT_TRUE(peer.accept());
  const auto& hs = peer.handshake();
  EXPECT_EQ(hs.target, "/ocpp/CP-TEST");
  // The address names a port, so the Host header includes it. A user and password produce a Basic
  // header. No subprotocol or Origin header is sent.
  EXPECT_EQ(hs.header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(hs.header("Authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(hs.count("Sec-WebSocket-Protocol"), 0U);
  EXPECT_EQ(hs.count("Origin"), 0U);

  auto boot = next(peer);
  ASSERT_TRUE(std::holds_alternative<ocpp::Call>(boot));
  const auto& call = std::get<ocpp::Call>(boot);
  EXPECT_EQ(call.action, "BootNotification");
  EXPECT_EQ(call.payload["chargePointVendor"], ocpp::default_cp_profile().vendor);

  ASSERT_TRUE(testing::eventually([&] { return session().frames.size() >= 3; }));
  Session s = session();
  // With credentials there are exactly three frames: the connected note with the address, the note
  // about the Basic header, and the outgoing Call (type 2) whose id matches the one the peer
  // received.
  ASSERT_EQ(s.frames.size(), 3U);
  EXPECT_EQ(s.frames[0].note, "已连接 " + address);
  EXPECT_EQ(s.frames[1].note, "已随握手请求发送 Basic 认证头");
  EXPECT_EQ(s.frames[2].dir, "out");
  EXPECT_EQ(s.frames[2].frameType, 2);
  EXPECT_EQ(s.frames[2].id, call.id);
  EXPECT_EQ(s.frames[2].action, "BootNotification");
  EXPECT_TRUE(s.info.connected);
  EXPECT_TRUE(s.outbound);
  EXPECT_FALSE(s.info.connectedCp);

  std::vector<std::string> order;
  // The session-updated announcing the connection comes after the two notes' frames-updated events
  // and before the BootNotification's frames-updated.
  ASSERT_TRUE(rec->wait([&](const std::vector<Event>& evs) {
    order.clear();
    for (const Event& e : evs) {
      if (e.sessionId == id) order.push_back(e.name);
    }
    return order.size() >= 4;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"frames-updated", "frames-updated", "session-updated",
                                             "frames-updated"}));

  // The CSMS accepts the registration: recorded, and the action counts as seen.
  peer.send_text(R"([3,")" + call.id + R"(",{"status":"Accepted","interval":300}])");
  // A CallError with an unknown id is still recorded, and the truncated "[" becomes a note rather
  // than ending the connection. Only the CallResult matched to the Boot adds an action to
  // seenActions.
  peer.send_text(R"([4,"unknown-id","InternalError","no",{}])");
  peer.send_text("[");
  ASSERT_TRUE(testing::eventually([&] { return session().frames.size() >= 6; }));
  s = session();
  EXPECT_EQ(s.frames[3].dir, "in");
  EXPECT_EQ(s.frames[3].frameType, 3);
  EXPECT_EQ(s.frames[4].frameType, 4);
  EXPECT_EQ(*s.frames[4].error, (ocpp::json{{"code", "InternalError"}, {"description", "no"}}));
  EXPECT_EQ(s.frames[5].note, "非法帧: invalid_json");
  EXPECT_EQ(s.seenActions, std::vector<std::string>{"BootNotification"});
}

TEST_F(CpClient, AnswersCallsThroughTheWire) {
  CsmsPeer peer;
  start(url(peer), std::nullopt, std::nullopt, "2.0.1");
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(std::holds_alternative<ocpp::Call>(next(peer)));
  // Neither the ping nor the binary message adds a frame, which is why eight frames are expected:
  // the pong echoes "p1" and the binary data is ignored.
  peer.ping("p1");
  peer.send_binary("\x00\x01");
  peer.send_text(R"([2,"c1","Reset",{"type":"Immediate"}])");
  peer.send_text(R"([2,"c2","NoSuchAction",{}])");
  peer.send_text(
      R"([2,"c3","RequestStartTransaction",{"idToken":{"idToken":"x","type":"ISO14443"},"remoteStartId":1}])");

  auto reset = next(peer);
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(reset));
  EXPECT_EQ(std::get<ocpp::CallResult>(reset).id, "c1");
  PeerMessage raw = peer.read();
  ASSERT_EQ(raw.kind, PeerMessage::Kind::Text);
  // An unknown action is answered with a NotImplemented CallError whose details object is empty.
  EXPECT_TRUE(raw.data.starts_with(R"([4,"c2","NotImplemented",)")) << raw.data;
  EXPECT_TRUE(raw.data.ends_with(",{}]")) << raw.data;
  auto startTx = next(peer);
  ASSERT_TRUE(std::holds_alternative<ocpp::CallResult>(startTx));
  // The transaction id is taken from the session's counter, which reads 4 afterwards.
  EXPECT_EQ(std::get<ocpp::CallResult>(startTx).payload["transactionId"], "3");
  EXPECT_EQ(peer.pongs(), std::vector<std::string>{"p1"});

  ASSERT_TRUE(testing::eventually([&] { return session().frames.size() >= 8; })) << dump(session());
  Session s = session();
  ASSERT_EQ(s.frames.size(), 8U);  // connected, Boot, then three in/out pairs
  // No credentials means no Basic note. Frame 2 is the incoming Reset, frame 3 its answer with the
  // note "reset", and then come the pairs for NoSuchAction and RequestStartTransaction.
  EXPECT_EQ(s.frames[3].note, "reset");
  EXPECT_EQ(s.frames[4].dir, "in");
  EXPECT_EQ(s.frames[5].frameType, 4);
  EXPECT_EQ((*s.frames[5].error)["code"], "NotImplemented");
  EXPECT_FALSE(s.frames[5].payload);
  EXPECT_EQ(s.nextTransactionId, 4U);
  // No answer to the BootNotification arrives in this test, and incoming Calls do not count as
  // seen actions.
  EXPECT_TRUE(s.seenActions.empty());
}

TEST_F(CpClient, StopSendsEmptyCloseAndTheTaskEnds) {
  CsmsPeer peer;
  start(url(peer));
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(rec->wait_connected(id, true));
  testing::stop_like_command(rec->state, id);
  // The BootNotification may or may not have gone out before the Close.
  PeerMessage m = peer.read();
  // If a text came first it was the BootNotification, so one more read reaches the Close.
  if (m.kind == PeerMessage::Kind::Text) m = peer.read();
  ASSERT_EQ(m.kind, PeerMessage::Kind::Closed);
  // The client's Close carries no code or reason.
  EXPECT_TRUE(m.closeBodyEmpty);
  ASSERT_TRUE(rec->wait_note(id, "CSMS 关闭连接")) << dump(session());
  ASSERT_TRUE(rec->wait([&](const auto& evs) {
    return evs.back().name == "session-updated" &&
           ocpp::json::parse(evs.back().payload)["info"]["connected"] == false;
  }));
  auto n = testing::notes(session());
  EXPECT_EQ(n.back(), "CSMS 关闭连接");
  // The stop note comes just before the final close note.
  EXPECT_EQ(n[n.size() - 2], "会话已停止");
}

TEST_F(CpClient, CsmsClosingEndsTheConnection) {
  CsmsPeer peer;
  start(url(peer));
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(rec->wait_connected(id, true));
  EXPECT_EQ(peer.close().kind, PeerMessage::Kind::Closed);
  ASSERT_TRUE(rec->wait_connected(id, false));
  ASSERT_TRUE(rec->wait_note(id, "CSMS 关闭连接"));
  for (const auto& note : testing::notes(session())) EXPECT_FALSE(note.starts_with("启动失败"));
  // Once the connection ends, the session no longer has an outbound queue.
  EXPECT_FALSE(session().outbound);
}

TEST_F(CpClient, SilentCsmsAfterOurCloseIsCutOff) {
  CsmsPeer peer;
  start(url(peer));
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(rec->wait_connected(id, true));
  // The CSMS neither reads our Close nor ends its TCP connection.
  peer.send_raw_text_frame("[\xff\xfe]");
  ASSERT_TRUE(rec->wait_connected(id, false, 15s));
  std::string last = testing::notes(session()).back();
  EXPECT_TRUE(last.starts_with("连接中断: ")) << last;
}

TEST_F(CpClient, BasicHeaderForEachCredentialCase) {
  struct Case {
    std::optional<std::string> user, pass, header;
  };
  const Case cases[] = {
      {"u", "p", "Basic dTpw"},
      {"", "pw", "Basic OnB3"},
      {"u", "", "Basic dTo="},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    CsmsPeer peer;
    start(url(peer), c.user, c.pass);
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.handshake().header("Authorization"), c.header);
    ASSERT_TRUE(rec->wait_connected(id, true));
    auto n = testing::notes(session());
    // One note for the connection, plus the Basic note whenever a header is expected; an empty
    // user or password still sends a header.
    EXPECT_EQ(n.size(), c.header ? 2U : 1U);
    // Each case closes its peer and waits for the disconnect before the next session starts.
    peer.close();
    ASSERT_TRUE(rec->wait_connected(id, false));
  }
}

TEST_F(CpClient, StartFailuresAndTheirTexts) {
  // The client offers no subprotocol, as the first test checks, so connecting to this peer is
  // expected to end in a connection failure.
  CsmsPeer selecting({.certFile = {}, .keyFile = {}, .subprotocol = "ocpp1.6"});
  const std::string longLabel(70, 'a');
  struct Case {
    std::optional<std::string> url;
    std::string mode;
    std::string note;  // a prefix when it ends with ": "
  };
  // Without a usable address the mode does not matter, since the address check fails first. The
  // 70-character label exceeds the 63-octet limit DNS sets on a label, so resolving it fails.
  const Case cases[] = {
      {std::nullopt, "weird", "启动失败: 请先填写 CSMS 地址（ws:// 或 wss://）"},
      {"  ", "cp", "启动失败: 请先填写 CSMS 地址（ws:// 或 wss://）"},
      {"http://127.0.0.1/", "CSMS", "启动失败: CSMS 地址必须以 ws:// 或 wss:// 开头"},
      {"ws:/127.0.0.1/", "", "启动失败: CSMS 地址必须以 ws:// 或 wss:// 开头"},
      {"ws://", "cp", "启动失败: CSMS 地址无效: "},
      {"ws://127.0.0.1:99999/", "cp", "启动失败: CSMS 地址无效: "},
      {"WS://127.0.0.1:" + std::to_string(selecting.port()) + "/", "cp",
       "启动失败: 连接 CSMS 失败: "},
      {"ws://" + longLabel + ".localhost/", "cp", "启动失败: 连接 CSMS 失败: "},
      {url(selecting), "cp", "启动失败: 连接 CSMS 失败: "},
  };
  for (const Case& c : cases) {
    // Remembers where this case's events begin, so the order check below sees only this start.
    std::size_t mark = rec->events().size();
    start(c.url, std::nullopt, std::nullopt, "1.6", c.mode);
    // Accepting lets the client's handshake reach the rejection instead of waiting on an
    // unaccepted socket.
    if (c.url && *c.url == url(selecting)) (void)selecting.accept();
    std::string note = start_failure();
    if (c.note.ends_with(": ")) {
      EXPECT_TRUE(note.starts_with(c.note) && note.size() > c.note.size()) << note;
    } else {
      EXPECT_EQ(note, c.note);
    }
    Session s = session();
    // A failed start records only its failure note, followed by one frames-updated and one
    // session-updated.
    EXPECT_EQ(s.frames.size(), 1U) << note;
    std::vector<std::string> order;
    auto evs = rec->events();
    for (std::size_t i = mark; i < evs.size(); ++i) {
      if (evs[i].sessionId == id) order.push_back(evs[i].name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"frames-updated", "session-updated"})) << note;
  }
}

class CpClientTls : public CpClient {
 protected:
  static inline testing::TestCertificate cert;
  // SSL_CERT_FILE is the OpenSSL variable naming the default CA file. It is set once, before any
  // test in the suite, so the client's system trust store includes the test root.
  static void SetUpTestSuite() {
    cert = testing::make_test_certificate();
    // The client trusts the system's roots; the test's root is made one of them.
    ::setenv("SSL_CERT_FILE", cert.certFile.c_str(), 1);
  }
};

TEST_F(CpClientTls, ConnectsOverTlsWithTheHostNameChecked) {
  // An empty path means the certificate could not be generated.
  ASSERT_FALSE(cert.certFile.empty()) << "openssl could not make a certificate";
  CsmsPeer peer({.certFile = cert.certFile, .keyFile = cert.keyFile, .subprotocol = {}});
  start("wss://localhost:" + std::to_string(peer.port()) + "/ocpp/CP-TEST");
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(peer.handshake().header("Host"), "localhost:" + std::to_string(peer.port()));
  auto boot = next(peer);
  ASSERT_TRUE(std::holds_alternative<ocpp::Call>(boot));
  ASSERT_TRUE(rec->wait_connected(id, true));
  peer.close();
  ASSERT_TRUE(rec->wait_note(id, "CSMS 关闭连接"));

  // The certificate names "localhost" only.
  CsmsPeer other({.certFile = cert.certFile, .keyFile = cert.keyFile, .subprotocol = {}});
  // The certificate names only localhost, so connecting by IP must fail host name verification.
  start("wss://127.0.0.1:" + std::to_string(other.port()) + "/");
  (void)other.accept(2s);
  std::string note = start_failure();
  EXPECT_TRUE(note.starts_with("启动失败: 连接 CSMS 失败: ")) << note;
}

}  // namespace
}  // namespace pylonne
