// The diagnostic report, byte for byte.
#include "commands/report.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "command_fixture.hpp"
#include "ws_peers.hpp"

namespace pylonne {
namespace {

using ocpp::json;

// Sets only the fields every record has; the others stay unset and, as kExpectedReport shows, are
// left out of the report entirely.
FrameRecord record(std::uint64_t seq, std::string ts, std::string dir) {
  FrameRecord r;
  r.seq = seq;
  r.ts = std::move(ts);
  r.dir = std::move(dir);
  return r;
}

// A small log with Chinese notes, CALLERRORs both ways, URLs with queries,
// an idTag and a password inside nested objects and arrays.
Session fixture_session() {
  // Only mode, version, cpId and port reach the report's session block; the id s-0 does not appear
  // in it.
  Session s;
  s.info.id = "s-0";
  s.info.mode = "csms";
  s.info.version = "1.6";
  s.info.cpId = "CP-SIM-0001";
  s.info.port = 9000;

  // A sys record carries only a note; the query of the URL inside that text is still redacted.
  auto note = record(1, "2026-01-02T03:04:05+00:00", "sys");
  note.note = "连接 ws://127.0.0.1:9000/ocpp?x=1 成功";

  auto boot = record(2, "2026-01-02T03:04:05.500+00:00", "in");
  boot.frameType = 2;
  boot.id = "m1";
  boot.action = "BootNotification";
  // The password and idTag sit inside a nested object and an array, so redaction must walk both;
  // chargeBoxIdentity is partly masked to C***1.
  boot.payload = json::parse(R"({"chargePointVendor":"Brenwick","chargeBoxIdentity":"CP-SIM-0001",
      "meta":{"password":"p","list":[{"idTag":"0E7F3A9B6C"},3]}})");

  // Sequence numbers 3 and 6 are skipped: the report copies each record's seq as logged and does
  // not renumber.
  auto result = record(4, "2026-01-02T03:04:06+00:00", "out");
  result.frameType = 3;
  result.id = "m1";
  result.payload = json{{"status", "Accepted"}, {"url", "wss://csms.example/ocpp?key=1"}};

  // Two CALLERRORs (frameType 4), one in each direction, make the count of 2 in the hint.
  auto error_in = record(5, "2026-01-02T03:04:07+00:00", "in");
  error_in.frameType = 4;
  error_in.id = "m2";
  error_in.payload = json::object();
  error_in.error = json{{"code", "NotImplemented"}, {"description", "不支持"}};

  auto error_out = record(7, "2026-01-02T03:04:08+00:00", "out");
  error_out.frameType = 4;
  error_out.id = "m3";
  // An empty array payload must come out as [] rather than as an object.
  error_out.payload = json::array();
  error_out.error = json{{"code", "FormationViolation"}, {"description", ""}};

  s.frames = {note, boot, result, error_in, error_out};
  return s;
}

// The note is written verbatim: password=x and this URL's query are not redacted, unlike the same
// text inside a record.
constexpr std::string_view kNote = "备注：password=x https://a/b?c";

// Keys appear in alphabetical order at every level, indented by two spaces, with non-ASCII text
// left unescaped; the session block names the version protocol.
constexpr std::string_view kExpectedReport = R"({
  "frames": [
    {
      "dir": "sys",
      "note": "连接 ws://127.0.0.1:9000/ocpp?<redacted> 成功",
      "seq": 1,
      "ts": "2026-01-02T03:04:05+00:00"
    },
    {
      "action": "BootNotification",
      "dir": "in",
      "frameType": 2,
      "id": "m1",
      "payload": {
        "chargeBoxIdentity": "C***1",
        "chargePointVendor": "Brenwick",
        "meta": {
          "list": [
            {
              "idTag": "0***C"
            },
            3
          ],
          "password": "***"
        }
      },
      "seq": 2,
      "ts": "2026-01-02T03:04:05.500+00:00"
    },
    {
      "dir": "out",
      "frameType": 3,
      "id": "m1",
      "payload": {
        "status": "Accepted",
        "url": "wss://csms.example/ocpp?<redacted>"
      },
      "seq": 4,
      "ts": "2026-01-02T03:04:06+00:00"
    },
    {
      "dir": "in",
      "error": {
        "code": "NotImplemented",
        "description": "不支持"
      },
      "frameType": 4,
      "id": "m2",
      "payload": {},
      "seq": 5,
      "ts": "2026-01-02T03:04:07+00:00"
    },
    {
      "dir": "out",
      "error": {
        "code": "FormationViolation",
        "description": ""
      },
      "frameType": 4,
      "id": "m3",
      "payload": [],
      "seq": 7,
      "ts": "2026-01-02T03:04:08+00:00"
    }
  ],
  "hint": "观察到 2 条 CALLERROR，优先检查首条错误码",
  "note": "备注：password=x https://a/b?c",
  "session": {
    "cpId": "CP-SIM-0001",
    "mode": "csms",
    "port": 9000,
    "protocol": "1.6"
  },
  "tool": "Brenwick Pylonne",
  "version": "0.1.7"
})";

// Calls the report functions directly, without the command layer: report_source takes the session,
// report_text renders it with the note.
TEST(Report, FixtureLogByteForByte) {
  EXPECT_EQ(report_text(report_source(fixture_session()), kNote), kExpectedReport);
}

using BuildReport = testing::CommandTest;

// Replaces the fresh session's contents with the fixture but keeps the new id, so build_report
// finds it.
TEST_F(BuildReport, AnswersTheReportAsItsText) {
  const auto id = new_session();
  auto fixture = fixture_session();
  fixture.info.id = id;
  session(id) = fixture;

  const auto reply = call("build_report", {{"id", id}, {"note", kNote}});
  ASSERT_TRUE(reply.ok) << reply.body;
  // text marks the body as the report itself rather than JSON for the caller to parse.
  EXPECT_TRUE(reply.text);
  EXPECT_EQ(reply.body, kExpectedReport);
  // Nothing changed, so a second report is the same text.
  EXPECT_EQ(call("build_report", {{"id", id}, {"note", kNote}}).body, reply.body);
  // Building a report sends no events to the page.
  EXPECT_TRUE(app->events().empty());
}

// A session with no records still gets the frames key as an empty array, and the hint for no
// CALLERROR.
TEST_F(BuildReport, EmptyLog) {
  const auto id = new_session();
  const std::string text = ok("build_report", {{"id", id}, {"note", ""}});
  EXPECT_TRUE(text.starts_with("{\n  \"frames\": [],\n  \"hint\": \"未观察到 CALLERROR\",\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\"version\": \"0.1.7\"\n}")) << text;
}

// A station keeps its round trips with one session while a long log of
// another is reported: the records are parsed without the sessions lock, which
// every logged frame needs. Each round trip is checked to end before the report.
TEST_F(BuildReport, StationRoundTripsGoOnWhileALongLogIsReported) {
  // 50,000 Heartbeat request and answer pairs make 100,000 records, so the report is still being
  // built while the round trips run.
  constexpr std::size_t kRecords = 100'000;
  constexpr int kRoundTrips = 5;

  // A long afternoon of Heartbeats, logged straight through the session table.
  const auto big = new_session();
  {
    const json answer = {{"currentTime", "2026-01-02T03:04:05.123+00:00"}};
    // push_frame is called with the sessions lock held, the lock each logged frame needs.
    std::lock_guard lock(app->state.sessions_mutex);
    Session& s = session(big);
    for (std::size_t i = 0; i < kRecords / 2; ++i) {
      const std::string msg_id = "m-" + std::to_string(i);
      push_frame(s, "in", 2, msg_id, "Heartbeat", json::object(), std::nullopt, std::nullopt);
      push_frame(s, "out", 3, msg_id, std::nullopt, answer, std::nullopt, std::nullopt);
    }
  }

  // The live session listens on a port found free, and only after its listening note is seen does
  // the station connect.
  const std::uint16_t port = testing::free_port();
  const std::string live = ok("create_session", {{"mode", "csms"},
                                                 {"version", "1.6"},
                                                 {"cpId", "CP-1"},
                                                 {"port", port},
                                                 {"csmsUrl", ""},
                                                 {"authUser", ""},
                                                 {"authPass", ""}})["info"]["id"];
  ASSERT_TRUE(call("start_session", {{"id", live}}).ok);
  ASSERT_TRUE(app->wait_note(live, "本地 CSMS 已监听 127.0.0.1:" + std::to_string(port)));
  testing::Station station;
  // connect answers nullopt when the connection succeeds.
  ASSERT_EQ(station.connect(port, "/CP-1", {"ocpp1.6"}), std::nullopt);

  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  CommandReply reply;
  // The report runs on its own thread; started and finished are atomics because the main thread
  // reads them meanwhile.
  std::jthread reporter([&] {
    started = true;
    reply = call("build_report", {{"id", big}, {"note", ""}});
    finished = true;
  });
  // started is set just before build_report is called, so no round trip begins before the report's
  // call does.
  ASSERT_TRUE(testing::eventually([&] { return started.load(); }));
  int before_the_report_ended = 0;
  for (int i = 0; i < kRoundTrips; ++i) {
    const std::string msg_id = "hb-" + std::to_string(i);
    station.send_text(R"([2,")" + msg_id + R"(","Heartbeat",{}])");
    const bool answered = station.read_answer(msg_id, std::chrono::seconds(30)).has_value();
    // A round trip counts only if its answer arrived while finished was still false; a timeout, or
    // a report already done, leaves it uncounted.
    if (answered && !finished) ++before_the_report_ended;
  }
  // Joining before reading reply makes sure the reporter thread has finished writing it.
  reporter.join();
  EXPECT_EQ(before_the_report_ended, kRoundTrips);

  // The report holds the long log as it was, whole: one line per record.
  ASSERT_TRUE(reply.ok);
  std::size_t records = 0;
  // Each record holds exactly one seq key and the session block has none, so the matches count
  // records; at + 1 moves the search past the last match.
  for (auto at = reply.body.find(R"("seq": )"); at != std::string::npos;
       at = reply.body.find(R"("seq": )", at + 1)) {
    ++records;
  }
  EXPECT_EQ(records, kRecords);
}

}  // namespace
}  // namespace pylonne
