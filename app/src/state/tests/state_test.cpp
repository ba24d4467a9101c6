// Session table, frame log and the shared counter.
#include <gtest/gtest.h>

#include "recorder.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace pylonne {
namespace {

using testing::Recorder;

// `add_session` builds the id from the shared counter as "s-" plus a number, so `substr(2)`
// recovers the value that frames logged later must exceed.
TEST(FrameLog, PushFrameKeepsFieldsAndNumbersFromTheSharedCounter) {
  AppState state;
  std::string a = testing::add_session(state, "csms", "1.6", 0);
  std::string b = testing::add_session(state, "csms", "1.6", 0);
  std::uint64_t idNumber = std::stoull(b.substr(2));
  {
    // Both lookups and every push run under `sessions_mutex`, which guards the whole session
    // table.
    std::lock_guard lock(state.sessions_mutex);
    Session* sa = find_session_mut(state.sessions, a);
    Session* sb = find_session_mut(state.sessions, b);
    ASSERT_TRUE(sa && sb);
    // Each pass pushes to `sa` first and then to `sb`, so nothing else draws from the counter
    // between the two pushes.
    for (int i = 0; i < 5; ++i) {
      push_frame(*sa, "in", 2, "id-" + std::to_string(i), "Heartbeat", ocpp::json::object(),
                 std::nullopt, std::nullopt);
      push_sys_note(*sb, "note");
    }
    // An unknown id gives a null pointer, not an exception.
    EXPECT_EQ(find_session_mut(state.sessions, "s-nope"), nullptr);
  }
  Session sa = testing::snapshot(state, a);
  Session sb = testing::snapshot(state, b);
  ASSERT_EQ(sa.frames.size(), 5U);
  EXPECT_GT(sa.frames[0].seq, idNumber);
  for (std::size_t i = 0; i < 5; ++i) {
    // The two logs interleave: each gets every other value.
    EXPECT_EQ(sb.frames[i].seq, sa.frames[i].seq + 1);
    if (i > 0) {
      EXPECT_GT(sa.frames[i].seq, sa.frames[i - 1].seq);
    }
  }
  const FrameRecord& r = sa.frames[2];
  EXPECT_EQ(r.dir, "in");
  EXPECT_EQ(r.frameType, 2);
  EXPECT_EQ(r.id, "id-2");
  EXPECT_EQ(r.action, "Heartbeat");
  EXPECT_EQ(r.payload, ocpp::json::object());
  EXPECT_FALSE(r.error || r.note);
  // The timestamp is written in UTC with an explicit offset.
  EXPECT_TRUE(r.ts.ends_with("+00:00"));
  const FrameRecord& n = sb.frames[0];
  EXPECT_EQ(n.dir, "sys");
  EXPECT_EQ(n.note, "note");
  // A sys note leaves every field that belongs to a protocol frame empty.
  EXPECT_FALSE(n.frameType || n.id || n.action || n.payload || n.error);
}

// Clearing a log does not reset the shared counter, and `seenActions` is kept apart from `frames`,
// so it survives the clear.
TEST(FrameLog, ClearedLogContinuesTheCounter) {
  AppState state;
  std::string id = testing::add_session(state, "cp", "1.6", 0, "ws://h/");
  std::uint64_t before = 0;
  {
    std::lock_guard lock(state.sessions_mutex);
    Session& s = *find_session_mut(state.sessions, id);
    push_sys_note(s, "one");
    before = s.frames.back().seq;
    s.seenActions.push_back("Heartbeat");
    s.frames.clear();
    push_sys_note(s, "two");
  }
  Session s = testing::snapshot(state, id);
  ASSERT_EQ(s.frames.size(), 1U);
  EXPECT_GT(s.frames[0].seq, before);
  EXPECT_EQ(s.seenActions, std::vector<std::string>{"Heartbeat"});
}

// If the first grow gives a capacity of 4, filling it to 4 and growing gives 8, and growing again
// at size 4 leaves 8.
TEST(FrameLog, GrowDoublesCapacityOnlyWhenFull) {
  std::vector<FrameRecord> frames;
  frame_list_grow(frames);
  std::size_t cap = frames.capacity();
  EXPECT_GE(cap, 1U);
  frames.resize(cap);
  frame_list_grow(frames);
  EXPECT_EQ(frames.capacity(), cap * 2);
  frame_list_grow(frames);
  EXPECT_EQ(frames.capacity(), cap * 2);
}

// An unknown id appends nothing and emits nothing. A known id appends the note and emits one
// "frames-updated" whose payload carries the frames list.
TEST(LogSysNote, AppendsThenEmitsAndIgnoresUnknownIds) {
  auto rec = Recorder::make();
  std::string id = testing::add_session(rec->state, "csms", "1.6", 0);
  log_sys_note(rec->state, "s-unknown", "lost");
  EXPECT_TRUE(rec->events().empty());
  log_sys_note(rec->state, id, "hello");
  auto evs = rec->events();
  ASSERT_EQ(evs.size(), 1U);
  EXPECT_EQ(evs[0].name, "frames-updated");
  EXPECT_EQ(evs[0].sessionId, id);
  auto frames = ocpp::json::parse(evs[0].payload)["frames"];
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0]["note"], "hello");
  EXPECT_EQ(testing::notes(testing::snapshot(rec->state, id)), std::vector<std::string>{"hello"});
  // Detaching clears `state.app` at the end of the test.
  rec->detach();
}

}  // namespace
}  // namespace pylonne
