// Coalescing of "frames-updated" without a window: order, replacement, bounds.
#include "shell/event_pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pylonne::shell {
namespace {

Event frames(std::string session, std::string payload) {
  return {"frames-updated", std::move(session), std::move(payload)};
}
Event updated(std::string session, std::string payload) {
  return {"session-updated", std::move(session), std::move(payload)};
}

std::vector<std::string> payloads(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.payload);
  return out;
}

TEST(EventPump, OneFramesUpdatedPerSessionInFlightAndTheNewestPendingReplacesOlder) {
  EventPump pump;
  EXPECT_TRUE(pump.push(frames("s-1", "f1")));
  auto first = pump.take_ready();
  ASSERT_EQ(payloads(first), std::vector<std::string>{"f1"});

  // While f1 is in flight, newer lists wait as one pending event.
  EXPECT_FALSE(pump.push(frames("s-1", "f2")));
  EXPECT_FALSE(pump.push(frames("s-1", "f3")));
  EXPECT_FALSE(pump.push(frames("s-1", "f4")));
  EXPECT_EQ(pump.queued(), 1u);
  EXPECT_TRUE(pump.take_ready().empty());

  EXPECT_TRUE(pump.delivered(first[0]));
  auto second = pump.take_ready();
  EXPECT_EQ(payloads(second), std::vector<std::string>{"f4"});
  EXPECT_FALSE(pump.delivered(second[0]));
  EXPECT_EQ(pump.queued(), 0u);
}

TEST(EventPump, SessionUpdatesAreNeverDroppedAndOrderHolds) {
  EventPump pump;
  pump.push(frames("s-1", "f1"));
  auto in_flight = pump.take_ready();
  for (int i = 0; i < 3; ++i) pump.push(updated("s-1", "u" + std::to_string(i)));
  pump.push(frames("s-1", "f2"));
  pump.push(updated("s-2", "u3"));
  pump.push(frames("s-2", "g1"));

  // Nothing passes the blocked list of s-1 ahead of it.
  auto ready = pump.take_ready();
  EXPECT_EQ(payloads(ready), (std::vector<std::string>{"u0", "u1", "u2"}));
  pump.delivered(in_flight[0]);
  ready = pump.take_ready();
  EXPECT_EQ(payloads(ready), (std::vector<std::string>{"f2", "u3", "g1"}));
}

TEST(EventPump, MemoryStaysBoundedUnderAFlood) {
  EventPump pump;
  pump.push(frames("s-1", "first"));
  auto in_flight = pump.take_ready();
  for (int i = 0; i < 100000; ++i) {
    pump.push(frames("s-" + std::to_string(i % 3), std::to_string(i)));
  }
  EXPECT_EQ(pump.queued(), 3u);
}

// Producers on several threads, one consumer standing in for the main thread
// and the page: nothing is lost, nothing is reordered, the last list arrives.
TEST(EventPump, ProducersOnManyThreadsAgainstOneConsumer) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  EventPump pump;
  std::atomic<int> producing{kThreads + 1};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n)
        pump.push(updated("s-" + std::to_string(t), std::to_string(n)));
      --producing;
    });
  }
  producers.emplace_back([&] {
    for (int n = 0; n < kEach; ++n) pump.push(frames("s-9", std::to_string(n)));
    --producing;
  });

  std::vector<int> next(kThreads, 0);
  int last_frames = -1;
  bool ordered = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool done = producing.load() == 0;
    auto ready = pump.take_ready();
    for (const auto& e : ready) {
      const int n = std::stoi(e.payload);
      if (e.name == "frames-updated") {
        ordered = ordered && n > last_frames;
        last_frames = n;
      } else {
        const int t = e.sessionId.back() - '0';
        ordered = ordered && n == next[t];
        next[t] = n + 1;
      }
      pump.delivered(e);
    }
    if (done && ready.empty() && pump.queued() == 0) break;
  }
  for (auto& p : producers) p.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
  EXPECT_EQ(last_frames, kEach - 1);
}

}  // namespace
}  // namespace pylonne::shell
