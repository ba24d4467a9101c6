// The window's delivery without a window: the pump's worker builds the lists
// and hands finished messages on; a test thread stands in for the main thread
// and the page, acknowledging each list when it chooses.
#include "shell/event_pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ocpp/json.hpp"
#include "state/events.hpp"

namespace pylonne::shell {
namespace {

using namespace std::chrono_literals;

// What reaches the page, in order.
class Page {
 public:
  void hand_over(PageMessage message) {
    {
      std::lock_guard lock(mutex_);
      got_.push_back(std::move(message));
    }
    changed_.notify_all();
  }

  // The next message; fails the test when none comes in time.
  PageMessage take() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return !got_.empty(); })) {
      ADD_FAILURE() << "no message reached the page";
      return {};
    }
    PageMessage m = std::move(got_.front());
    got_.pop_front();
    return m;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PageMessage> got_;
};

struct Fixture {
  AppState state;
  Page page;
  EventPump pump{[this] { return &state; },
                 [this](PageMessage m) { page.hand_over(std::move(m)); }};

  Fixture() {
    for (const char* id : {"s-1", "s-2", "s-3"}) state.sessions[id].info.id = id;
  }
  // Logs `n` notes in a session and tells the pump, as the emitter does.
  void log(const std::string& id, int n = 1) {
    {
      std::lock_guard lock(state.sessions_mutex);
      for (int i = 0; i < n; ++i) push_sys_note(state.sessions[id], "note");
    }
    pump.frames_changed(id);
  }
  void update(const std::string& id, const std::string& tag) {
    pump.push(Event{std::string(kSessionUpdated), id, ocpp::json{{"tag", tag}}.dump()});
  }
};

ocpp::json payload_of(const PageMessage& m) {
  return ocpp::json::parse(m.text)["payload"];
}

// The length of the whole list a "frames-updated" stands for: the records of
// the list before it that it keeps, and its own.
std::size_t records(const PageMessage& m) {
  return m.after + payload_of(m)["frames"].size();
}

// "F s-1 2" for a list of two records, "S x" for a session-updated tagged x.
std::string describe(const PageMessage& m) {
  const auto p = payload_of(m);
  if (m.name == kFramesUpdated) {
    return "F " + p["sessionId"].get<std::string>() + " " + std::to_string(records(m));
  }
  return "S " + p["tag"].get<std::string>();
}

TEST(EventPump, AListInFlightHoldsBackItsSessionsNextAndEverythingBehindIt) {
  Fixture f;
  f.log("s-1");
  const PageMessage first = f.page.take();
  EXPECT_EQ(describe(first), "F s-1 1");

  // While it is in flight, newer lists of s-1 wait at the head, one until an
  // event is queued behind it and one after.
  f.update("s-1", "u0");
  EXPECT_EQ(describe(f.page.take()), "S u0");
  f.log("s-1", 2);
  f.log("s-1");
  f.update("s-2", "u1");
  f.log("s-2");
  f.log("s-1");
  EXPECT_EQ(f.pump.waiting(), 4u);

  f.pump.delivered(first);
  const PageMessage sealed = f.page.take();
  EXPECT_EQ(describe(sealed), "F s-1 4");
  EXPECT_EQ(describe(f.page.take()), "S u1");
  EXPECT_EQ(describe(f.page.take()), "F s-2 1");
  EXPECT_EQ(f.pump.waiting(), 1u);
  f.pump.delivered(sealed);
  EXPECT_EQ(describe(f.page.take()), "F s-1 5");
  EXPECT_EQ(f.pump.waiting(), 0u);
  EXPECT_EQ(f.page.count(), 0u);
}

TEST(EventPump, MemoryStaysBoundedUnderAFlood) {
  Fixture f;
  f.log("s-1");
  const PageMessage in_flight = f.page.take();
  for (int i = 0; i < 3000; ++i) f.log("s-" + std::to_string(1 + i % 3));
  // s-1's list waits at the head; the others wait behind it, one each.
  EXPECT_EQ(f.pump.waiting(), 3u);
  f.pump.delivered(in_flight);
  for (int i = 0; i < 3; ++i) {
    const auto m = f.page.take();
    EXPECT_EQ(records(m), m.sessionId == "s-1" ? 1001u : 1000u);
    f.pump.delivered(m);
  }
}

// The door keeps each session's last list, so a list that continues it
// carries only the records it adds; one the door cannot join to what it holds
// comes again whole, and after a lost one or a clear the next is whole.
TEST(EventPump, AListCarriesOnlyWhatItAddsToTheListTheDoorHolds) {
  Fixture f;
  auto note = [&](const std::string& id, const std::string& text) {
    {
      std::lock_guard lock(f.state.sessions_mutex);
      push_sys_note(f.state.sessions[id], text);
    }
    f.pump.frames_changed(id);
  };
  // "after: notes" of the next list, acknowledged as `how` once `meanwhile`
  // has run: what it logs waits behind the list in flight, all in one list.
  auto next = [&](Handed how = Handed::Taken, const std::function<void()>& meanwhile = {}) {
    const PageMessage m = f.page.take();
    std::string out = std::to_string(m.after) + ":";
    const ocpp::json payload = payload_of(m);
    for (const auto& r : payload["frames"]) out += " " + r["note"].get<std::string>();
    if (meanwhile) meanwhile();
    f.pump.delivered(m, how);
    return out;
  };

  note("s-1", "a");
  EXPECT_EQ(next(Handed::Taken,
                 [&] {
                   note("s-1", "b");
                   note("s-1", "c");
                 }),
            "0: a");
  EXPECT_EQ(next(), "1: b c");
  note("s-2", "x");
  EXPECT_EQ(next(), "0: x");
  note("s-1", "d");
  EXPECT_EQ(next(Handed::Refused), "3: d");
  EXPECT_EQ(next(), "0: a b c d");
  note("s-1", "e");
  EXPECT_EQ(next(Handed::Lost), "4: e");
  note("s-1", "f");
  EXPECT_EQ(next(), "0: a b c d e f");
  {
    std::lock_guard lock(f.state.sessions_mutex);
    f.state.sessions["s-1"].frames.clear();
  }
  note("s-1", "g");
  EXPECT_EQ(next(), "0: g");
  note("s-1", "h");
  note("s-2", "y");
  EXPECT_EQ(next(), "1: h");
  EXPECT_EQ(next(), "1: y");
}

// Emitters on several threads, one page acknowledging as it goes: nothing is
// lost, nothing is reordered, and the last list is the whole log. A list may
// equal the one before it: a note logged before an update but told after it
// is in the list sealed by the update and in the one behind it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Everything runs about ten times slower under a sanitizer, and each update
// may add a list, which this page parses whole.
constexpr int kEachEmitter = 500;
#else
constexpr int kEachEmitter = 2000;
#endif

TEST(EventPump, EmittersOnManyThreadsAgainstOnePage) {
  constexpr int kThreads = 4;
  constexpr int kEach = kEachEmitter;
  Fixture f;
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) f.update("s-1", std::to_string(t) + ":" + std::to_string(n));
    });
  }
  emitters.emplace_back([&] {
    for (int n = 0; n < kEach; ++n) f.log("s-3");
  });

  std::vector<int> next(kThreads, 0);
  std::size_t last_list = 0;
  int updates = 0;
  bool ordered = true;
  while (updates < kThreads * kEach || last_list < kEach) {
    const PageMessage m = f.page.take();
    if (m.name.empty()) break;  // nothing came: take() has failed the test
    const auto p = payload_of(m);
    if (m.name == kFramesUpdated) {
      ordered = ordered && records(m) >= last_list;
      last_list = records(m);
    } else {
      const std::string tag = p["tag"];
      const int t = std::stoi(tag.substr(0, tag.find(':')));
      ordered = ordered && std::stoi(tag.substr(tag.find(':') + 1)) == next[t]++;
      ++updates;
    }
    f.pump.delivered(m);
  }
  for (auto& e : emitters) e.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
  EXPECT_EQ(last_list, static_cast<std::size_t>(kEach));
}

TEST(EventPump, StoppingDropsWhatWaitsAndHandsNothingOnAfterwards) {
  Fixture f;
  f.log("s-1");
  const PageMessage in_flight = f.page.take();
  f.log("s-1");
  f.update("s-2", "u");
  f.pump.stop();
  f.pump.delivered(in_flight);
  f.update("s-2", "v");
  // The worker is gone, so this holds for good.
  EXPECT_EQ(f.page.count(), 0u);
}

}  // namespace
}  // namespace pylonne::shell
