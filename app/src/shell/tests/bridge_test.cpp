// The page's door: calls, replies, events and the embedded page's serving.
#include <thread>

#include "shell_harness.hpp"

namespace pylonne::shell::testing {
namespace {

using ocpp::json;

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override { h.build("harness.html"); }

  void run(const std::function<void()>& body) {
    h.drive([&] {
      ASSERT_TRUE(h.reports.wait_for("loaded")) << "the harness page never loaded";
      body();
    });
  }

  json outcomes(const std::string& tag, json steps) {
    auto report = h.probe(tag, std::move(steps));
    EXPECT_TRUE(report) << "no report for " << tag;
    return report ? (*report)["outcomes"] : json::array();
  }

  Harness h;
};

TEST_F(Bridge, InvokeRoundTripAndUnknownCommand) {
  run([&] {
    const json args = {{"text", "会话 \"x\"\n"}, {"list", {1, 2.5, nullptr, true}}};
    auto out = outcomes("calls", {{{"cmd", "echo"}, {"args", args}},
                                  {{"cmd", "no_such_command"}, {"args", json::object()}},
                                  {{"cmd", "Echo"}, {"args", json::object()}}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], json({{"ok", args}}));
    EXPECT_EQ(out[1], json({{"err", "unknown command 'no_such_command'"}}));
    EXPECT_EQ(out[2], json({{"err", "unknown command 'Echo'"}}));
  });
}

TEST_F(Bridge, ServesAssetsWithTheirTypesAndMissingOnesAs404) {
  run([&] {
    auto out = outcomes("fetch", {{{"fetch", "/harness.js"}},
                                  {{"fetch", "/missing.js"}},
                                  {{"fetch", "/assets/../harness.js.map"}}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["status"], 200);
    EXPECT_EQ(out[0]["type"], "text/javascript");
    EXPECT_EQ(out[1]["status"], 404);
    EXPECT_EQ(out[2]["status"], 404);
  });
}

TEST_F(Bridge, EventsFromWorkerThreadsArriveInOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 150;
  constexpr int kFrames = 2000;
  run([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int n = 0; n < kEach; ++n) {
          h.app->emit(
              Event{"session-updated", "s-" + std::to_string(t), json{{"t", t}, {"n", n}}.dump()});
        }
      });
    }
    // One session logging fast: its whole log grows with every event.
    workers.emplace_back([&] {
      for (int n = 0; n < kFrames; ++n) {
        h.app->emit(Event{"frames-updated", "s-9", json{{"n", n}}.dump()});
      }
    });
    for (auto& w : workers) w.join();

    auto dump = h.probe("dump", json::array());
    ASSERT_TRUE(dump);
    const json& sessions = (*dump)["seen"]["session-updated"];
    const json& frames = (*dump)["seen"]["frames-updated"];

    // "session-updated" is never dropped, and each thread's events keep their order.
    ASSERT_EQ(sessions.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& e : sessions) {
      const int t = e["t"];
      EXPECT_EQ(e["n"], next[t]++) << "thread " << t;
    }
    // "frames-updated" may skip lists, but never goes back and ends on the last.
    ASSERT_FALSE(frames.empty());
    int last = -1;
    for (const auto& e : frames) {
      EXPECT_GT(e["n"].get<int>(), last);
      last = e["n"];
    }
    EXPECT_EQ(last, kFrames - 1);
  });
}

}  // namespace
}  // namespace pylonne::shell::testing
