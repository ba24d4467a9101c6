// One client's queue: replies first, events in order, at most one unsent list
// per session between two other events, built when it is its turn with the
// records logged before the event behind it.
#include "bridge/event_queue.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace bridge {
namespace {

struct Fixture {
  pylonne::AppState state;
  EventQueue queue;

  Fixture() {
    for (const char* id : {"s-1", "s-2"}) state.sessions[id].info.id = id;
  }
  void log(const std::string& id, int n = 1) {
    {
      std::lock_guard lock(state.sessions_mutex);
      for (int i = 0; i < n; ++i) pylonne::push_sys_note(state.sessions[id], "note");
    }
    queue.frames_changed(id);
  }
  void update(const std::string& id) {
    queue.push_event({std::string(pylonne::kSessionUpdated), id, R"({"sessionId":")" + id + "\"}"});
  }

  // Every message ready, described: "F s-1 2" for a list of two records,
  // "S s-1" for a session-updated, replies as they are.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (auto message_text = queue.pop(state)) {
      const std::string text = message_text->text();
      const auto message = ocpp::json::parse(text);
      if (!message.contains("event")) {
        out.push_back(text);
      } else if (message["event"] == pylonne::kFramesUpdated) {
        out.push_back("F " + message["payload"]["sessionId"].get<std::string>() + " " +
                      std::to_string(message["payload"]["frames"].size()));
      } else {
        out.push_back("S " + message["payload"]["sessionId"].get<std::string>());
      }
    }
    return out;
  }
};

TEST(EventQueue, RepliesFirstThenEventsWithTheUnsentListSealedByTheEventBehindIt) {
  Fixture f;
  f.log("s-1");
  f.update("s-1");
  f.log("s-2");
  f.queue.push_reply(R"({"id":1,"ok":null})");
  // The unsent list of s-1 keeps its place with what came before the update;
  // the newer records go in a list behind it.
  f.log("s-1", 2);
  EXPECT_EQ(f.drain(), (std::vector<std::string>{R"({"id":1,"ok":null})", "F s-1 1", "S s-1",
                                                 "F s-2 1", "F s-1 3"}));
  EXPECT_EQ(f.queue.builds(), 3u);
}

TEST(EventQueue, AListAlreadyTakenIsFollowedByTheNextOne) {
  Fixture f;
  f.log("s-1");
  ASSERT_TRUE(f.queue.pop(f.state));
  f.log("s-1");
  f.update("s-1");
  f.log("s-1");
  EXPECT_EQ(f.drain(), (std::vector<std::string>{"F s-1 2", "S s-1", "F s-1 3"}));
}

TEST(EventQueue, FloodStaysBoundedAndBuildsOnlyWhatIsSent) {
  Fixture f;
  for (int i = 0; i < 10000; ++i) {
    f.log(i % 2 ? "s-1" : "s-2");
    if (i % 1000 == 0) f.update("s-1");
  }
  // Ten updates and a list per session between two of them, whatever the
  // number of records.
  EXPECT_LE(f.queue.high_water(), 10u + 2u * 11u);
  const auto sent = f.drain();
  ASSERT_EQ(sent.size(), 31u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5),
            (std::vector<std::string>{"F s-2 1", "S s-1", "F s-1 500", "F s-2 501", "S s-1"}));
  EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
            (std::vector<std::string>{"F s-1 5000", "F s-2 5000"}));
  EXPECT_EQ(f.queue.builds(), 21u);
}

}  // namespace
}  // namespace bridge
