// The two events: their JSON forms, key order, and when nothing is emitted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder.hpp"
#include "state/event_outbox.hpp"
#include "state/events.hpp"

namespace pylonne {
namespace {

using testing::Recorder;

// With only seq, ts and dir set, the written object has just those three keys, in sorted order.
// Optional fields that are unset get no key at all, not a null.
TEST(FrameToJson, AbsentFieldsHaveNoKey) {
  FrameRecord r;
  r.seq = 7;
  r.ts = "2026-01-01T00:00:00+00:00";
  r.dir = "sys";
  EXPECT_EQ(ocpp::to_compact(frame_to_json(r)),
            R"({"dir":"sys","seq":7,"ts":"2026-01-01T00:00:00+00:00"})");
  // With every optional field set, the keys still come out sorted. The nested objects are given
  // out of order (payload as b then a, error as description then code) and are also written with
  // sorted keys, so the text does not depend on insertion order.
  r.frameType = 4;
  r.id = "m1";
  r.payload = ocpp::json::parse(R"({"b":1,"a":2})");
  r.error = ocpp::json{{"description", "d"}, {"code", "c"}};
  r.note = "n";
  r.action = "X";
  EXPECT_EQ(
      ocpp::to_compact(frame_to_json(r)),
      R"({"action":"X","dir":"sys","error":{"code":"c","description":"d"},"frameType":4,)"
      R"("id":"m1","note":"n","payload":{"a":2,"b":1},"seq":7,"ts":"2026-01-01T00:00:00+00:00"})");
}

// Unlike frame records, session info always writes every key: optional texts that are absent are
// written as null, and connected defaults to false.
TEST(SessionInfoJson, SortedKeysAndNullForAbsentTexts) {
  SessionInfo info;
  info.id = "s-3";
  info.port = 9000;
  info.version = "1.6";
  info.mode = "csms";
  info.cpId = "CP1";
  EXPECT_EQ(ocpp::to_compact(session_info_to_json(info)),
            R"({"authUser":null,"connected":false,"connectedCp":null,"cpId":"CP1",)"
            R"("csmsUrl":null,"id":"s-3","mode":"csms","port":9000,"version":"1.6"})");
  // An empty string counts as present: it is written as "" rather than null, so absent and empty
  // stay distinct.
  info.authUser = "";
  EXPECT_EQ(session_info_to_json(info)["authUser"], "");
}

// The payload nests the session_info_to_json form under "info", with sessionId beside it. The
// top-level keys are sorted as well, so "info" comes before "sessionId". cpId shows the value
// add_session gives the session, not one passed here.
TEST(Emitters, SessionUpdatedPayloadText) {
  auto rec = Recorder::make();
  std::string id = testing::add_session(rec->state, "cp", "2.0.1", 1, "ws://h/x", "u", "p");
  emit_session_updated(rec->state, id);
  auto evs = rec->events();
  ASSERT_EQ(evs.size(), 1U);
  EXPECT_EQ(evs[0].name, "session-updated");
  EXPECT_EQ(evs[0].payload,
            R"({"info":{"authUser":"u","connected":false,"connectedCp":null,"cpId":"CP-TEST",)"
            R"("csmsUrl":"ws://h/x","id":")" +
                id + R"(","mode":"cp","port":1,"version":"2.0.1"},"sessionId":")" + id + R"("})");
  rec->detach();
}

// Neither emitter sends anything while state.app holds no handle. Once the handle is stored,
// neither sends anything for an id with no session either.
TEST(Emitters, NothingBeforeTheHandleOrForUnknownIds) {
  auto rec = std::make_shared<Recorder>();  // handle not stored yet
  std::string id = testing::add_session(rec->state, "csms", "1.6", 0);
  emit_session_updated(rec->state, id);
  emit_frames_updated(rec->state, id);
  EXPECT_TRUE(rec->events().empty());
  {
    // The handle is stored under app_mutex, the same lock the emitters' handle lookup is expected
    // to respect.
    std::lock_guard lock(rec->state.app_mutex);
    rec->state.app = rec;
  }
  emit_session_updated(rec->state, "s-none");
  emit_frames_updated(rec->state, "s-none");
  EXPECT_TRUE(rec->events().empty());
  emit_frames_updated(rec->state, id);
  ASSERT_EQ(rec->events().size(), 1U);
  // Nothing was logged for this session, so the list is an empty array; "frames" sorts before
  // "sessionId".
  EXPECT_EQ(rec->events()[0].payload, R"({"frames":[],"sessionId":")" + id + R"("})");
  rec->detach();
}

// The stored per-record texts must give exactly what writing the whole value gives.
TEST(Emitters, FramesUpdatedEqualsTheWholeValueWritten) {
  // expected() rebuilds the whole {sessionId, frames} value from the session's records under
  // sessions_mutex and writes it in one go. This is the reference that the emitted text, joined
  // from stored per-record texts, must match byte for byte.
  auto rec = Recorder::make();
  std::string a = testing::add_session(rec->state, "csms", "1.6", 0);
  std::string b = testing::add_session(rec->state, "csms", "1.6", 0);
  auto expected = [&](const std::string& id) {
    std::lock_guard lock(rec->state.sessions_mutex);
    ocpp::json frames = ocpp::json::array();
    for (const auto& f : find_session_mut(rec->state.sessions, id)->frames) {
      frames.push_back(frame_to_json(f));
    }
    return ocpp::to_compact(ocpp::json{{"sessionId", id}, {"frames", frames}});
  };
  auto add = [&](int round) {
    std::lock_guard lock(rec->state.sessions_mutex);
    Session& s = *find_session_mut(rec->state.sessions, a);
    // The records carry a quote in the id, a control character, non-ASCII text, a float, null and
    // a bool. Any difference in escaping or number writing between per-record texts and
    // whole-value writing would therefore show up.
    push_frame(s, "in", 2, "id\"" + std::to_string(round), "Heartbeat",
               ocpp::json::parse(R"({"z":[1,2.5,null,true],"a":{"y":"é","x":"\u0001"}})"),
               std::nullopt, std::nullopt);
    push_frame(s, "out", 4, "id" + std::to_string(round), std::nullopt, ocpp::json::object(),
               ocpp::json{{"code", "NotImplemented"}, {"description", "无"}}, "重置");
    push_sys_note(s, "连接中断: x");
    // Now and then a record larger than the log's blocks.
    if (round % 10 == 1) {
      // round % 10 == 1 is true for rounds 1, 11 and 21, so three 100 KiB records land among the
      // small ones.
      push_frame(s, "in", 3, "big", std::nullopt,
                 ocpp::json{{"data", std::string(100 * 1024, 'y')}}, std::nullopt, std::nullopt);
    }
    // Session b grows alongside a each round, so a's list must never pick up another session's
    // records.
    push_sys_note(*find_session_mut(rec->state.sessions, b), "other");
  };
  // Comparing after every round checks lists of every length from 4 records up, growing by 4 or 5
  // per round.
  for (int round = 0; round < 30; ++round) {
    add(round);
    emit_frames_updated(rec->state, a);
    ASSERT_EQ(rec->events().back().payload, expected(a)) << "round " << round;
  }
  {
    // After clearing, the next list must start fresh, with no leftover records and no comma before
    // the first one.
    std::lock_guard lock(rec->state.sessions_mutex);
    find_session_mut(rec->state.sessions, a)->frames.clear();
  }
  add(9);
  emit_frames_updated(rec->state, a);
  EXPECT_EQ(rec->events().back().payload, expected(a));
  // b holds only its "other" notes: 30 from the loop plus one from add(9).
  emit_frames_updated(rec->state, b);
  EXPECT_EQ(rec->events().back().payload, expected(b));
  rec->detach();
}

// A handle whose receiver has not taken anything yet.
class Idle : public AppHandle {
 public:
  AppState state;
  EventOutbox outbox{EventOutbox::Receiver::Streaming};
  AppState& app_state() override { return state; }
  std::optional<std::string> emit(Event event) override {
    outbox.push(std::move(event));
    return std::nullopt;
  }
  // Both paths only queue into the outbox, and nothing here ever calls next. Everything logged or
  // emitted therefore stays waiting until the test takes it.
  void frames_changed(std::string_view id) override { outbox.frames_changed(id); }
};

// Logging costs the same at any length of the log: it builds nothing and
// queues nothing more than one notice per session between two other events.
TEST(Emitters, LoggingOnlyTellsTheReceiversThatTheListChanged) {
  auto idle = std::make_shared<Idle>();
  idle->state.app = idle;
  std::string id = testing::add_session(idle->state, "csms", "1.6", 0);
  // The 2000 notes before the update collapse into one waiting notice, the update is a second
  // entry and "last" queues a third. That gives waiting() == 3, while builds() stays 0 because no
  // list is built until a receiver takes it.
  for (int i = 0; i < 2000; ++i) log_sys_note(idle->state, id, "n");
  emit_session_updated(idle->state, id);
  log_sys_note(idle->state, id, "last");
  EXPECT_EQ(idle->outbox.builds(), 0u);
  EXPECT_EQ(idle->outbox.waiting(), 3u);

  // The list ahead of the update holds what was logged before it.
  std::vector<std::string> taken;
  // Draining in order: the list sealed by the update holds the 2000 notes logged before it. The
  // list behind it holds all 2001, since the log was never cleared. One build per list taken gives
  // builds() == 2.
  while (auto event = idle->outbox.next(idle->state)) {
    taken.push_back(event->name == kFramesUpdated
                        ? std::to_string(ocpp::json::parse(event->payload.text())["frames"].size())
                        : event->name);
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"2000", std::string(kSessionUpdated), "2001"}));
  EXPECT_EQ(idle->outbox.builds(), 2u);
  idle->state.app.reset();
}

}  // namespace
}  // namespace pylonne
