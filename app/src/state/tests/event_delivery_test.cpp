// A station floods a local CSMS session while a slow receiver takes events on
// a thread of its own, as the window's pump and the bridge's clients do: it is
// never handed more lists than it takes, the queue stays small, and the last
// list it takes is the whole log. And for receivers of both kinds, what they
// take follows the order in which things happened, even when they are late.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "event_order.hpp"
#include "ocpp/frame.hpp"
#include "recorder.hpp"
#include "state/event_outbox.hpp"
#include "state/events.hpp"
#include "state/session_task.hpp"
#include "ws_peers.hpp"

namespace pylonne {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Everything runs about ten times slower under a sanitizer.
constexpr int kCalls = 1000;
#else
constexpr int kCalls = 5000;
#endif
// Long enough that the station is far ahead of the receiver.
constexpr auto kHandlingTime = 2ms;

class SlowReceiver : public AppHandle {
 public:
  explicit SlowReceiver(EventOutbox::Receiver kind)
      : outbox(kind), acknowledges_(kind == EventOutbox::Receiver::Acknowledging) {}

  AppState state;
  EventOutbox outbox;
  // Every other event queued, and when `checks_order` is set before start(),
  // every event taken.
  testing::OrderCheck order;
  bool checks_order = false;

  AppState& app_state() override { return state; }
  std::optional<std::string> emit(Event event) override {
    const std::uint64_t before = seq_mark();
    const bool woken = outbox.push(std::move(event));
    order.queued(before, seq_mark());
    if (woken) wake();
    return std::nullopt;
  }
  void frames_changed(std::string_view id) override {
    if (outbox.frames_changed(id)) wake();
  }

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  // Takes nothing from hold() until release(), however much waits.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
      woken_ = true;
    }
    cv_.notify_one();
  }

  std::size_t lists() {
    std::lock_guard lock(mutex_);
    return lists_;
  }
  std::size_t most_waiting() {
    std::lock_guard lock(mutex_);
    return most_waiting_;
  }
  std::string last_list() {
    std::lock_guard lock(mutex_);
    return last_list_;
  }
  bool built_more_than_taken() {
    std::lock_guard lock(mutex_);
    return built_more_than_taken_;
  }

 private:
  void wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    cv_.notify_one();
  }

  void run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return (woken_ && !held_) || stopping_; });
        if (stopping_) return;
        woken_ = false;
      }
      while (auto event = outbox.next(state)) {
        if (checks_order) order.taken(event->name, ocpp::json::parse(event->payload.text()));
        std::this_thread::sleep_for(kHandlingTime);
        {
          std::lock_guard lock(mutex_);
          most_waiting_ = std::max(most_waiting_, outbox.waiting());
          if (event->name == kFramesUpdated) {
            ++lists_;
            built_more_than_taken_ = built_more_than_taken_ || outbox.builds() > lists_;
            last_list_ = event->payload.text();
          }
        }
        if (acknowledges_) outbox.delivered(event->name, event->sessionId);
      }
    }
  }

  const bool acknowledges_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool held_ = false;
  bool stopping_ = false;
  std::size_t lists_ = 0;
  std::size_t most_waiting_ = 0;
  bool built_more_than_taken_ = false;
  std::string last_list_;
};

std::string whole_value_written(AppState& state, const std::string& id) {
  const Session s = testing::snapshot(state, id);
  ocpp::json frames = ocpp::json::array();
  for (const auto& f : s.frames) frames.push_back(frame_to_json(f));
  return ocpp::to_compact(ocpp::json{{"frames", frames}, {"sessionId", id}});
}

TEST(EventDelivery, ASlowReceiverUnderAFloodBuildsOnlyWhatItTakesAndEndsOnTheWholeLog) {
  for (auto kind : {EventOutbox::Receiver::Streaming, EventOutbox::Receiver::Acknowledging}) {
    SCOPED_TRACE(kind == EventOutbox::Receiver::Streaming ? "streaming" : "acknowledging");
    auto receiver = std::make_shared<SlowReceiver>(kind);
    receiver->state.app = receiver;
    receiver->start();
    const std::uint16_t port = testing::free_port();
    const std::string id = testing::add_session(receiver->state, "csms", "1.6", port);
    run_session(receiver, id, "csms", port);
    ASSERT_TRUE(testing::eventually(
        [&] { return !testing::notes(testing::snapshot(receiver->state, id)).empty(); }));

    testing::Station station;
    ASSERT_EQ(station.connect(port, "/CP-TEST", {"ocpp1.6"}), std::nullopt);
    for (int i = 0; i < kCalls; ++i) {
      station.send_text(R"([2,"hb-)" + std::to_string(i) + R"(","Heartbeat",{}])");
    }
    int answered = 0;
    while (answered < kCalls) {
      const auto message = station.read(30s);
      if (message.kind != testing::PeerMessage::Kind::Text) break;
      ++answered;
    }
    ASSERT_EQ(answered, kCalls);

    const std::string expected = whole_value_written(receiver->state, id);
    EXPECT_TRUE(testing::eventually([&] { return receiver->last_list() == expected; }, 60s))
        << "the last list taken is not the whole log";
    EXPECT_FALSE(receiver->built_more_than_taken());
    EXPECT_LE(receiver->most_waiting(), 2u);

    station.close();
    receiver->stop();
    std::lock_guard lock(receiver->state.app_mutex);
    receiver->state.app.reset();
  }
}

// --- the order of what a receiver is told ----------------------------------

constexpr EventOutbox::Receiver kKinds[] = {EventOutbox::Receiver::Streaming,
                                            EventOutbox::Receiver::Acknowledging};

const char* kind_name(EventOutbox::Receiver kind) {
  return kind == EventOutbox::Receiver::Streaming ? "streaming" : "acknowledging";
}

std::shared_ptr<SlowReceiver> start_checking(EventOutbox::Receiver kind, bool held) {
  auto receiver = std::make_shared<SlowReceiver>(kind);
  receiver->state.app = receiver;
  receiver->checks_order = true;
  if (held) receiver->hold();
  receiver->start();
  return receiver;
}

void finish(SlowReceiver& receiver) {
  receiver.stop();
  std::lock_guard lock(receiver.state.app_mutex);
  receiver.state.app.reset();
}

// Once the receiver has caught up: the update saying `id` is connected comes
// before the first list holding the record `record`, and no list anywhere
// breaks the order.
void expect_connected_before(SlowReceiver& receiver, const std::string& id,
                             std::optional<std::uint64_t> record) {
  ASSERT_TRUE(record) << "the record is not in the log";
  ASSERT_TRUE(testing::eventually(
      [&] { return receiver.order.ends_on_whole_logs(receiver.state, {id}); }, 30s))
      << "the receiver never took the whole log";
  const auto taken = receiver.order.taken_so_far();
  const auto connected = testing::first_update(taken, id, true);
  const auto listed = testing::first_list_holding(taken, id, *record);
  ASSERT_TRUE(connected && listed);
  EXPECT_LT(*connected, *listed);
  EXPECT_EQ(receiver.order.breaches(receiver.state), std::vector<std::string>{});
}

// The receiver is held while the session connects and registers, so the list
// of its first notes is still waiting when `connected` is announced.
TEST(EventOrder, AChargePointIsConnectedBeforeItsBootNotificationIsListed) {
  for (auto kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    auto receiver = start_checking(kind, true);
    testing::CsmsPeer peer;
    const std::string id = testing::add_session(
        receiver->state, "cp", "1.6", 0, "ws://127.0.0.1:" + std::to_string(peer.port()) + "/CP-TEST");
    run_session(receiver, id, "cp", 0);
    ASSERT_TRUE(peer.accept());
    // Logged before it is sent.
    const auto boot = peer.read();
    ASSERT_EQ(boot.kind, testing::PeerMessage::Kind::Text);
    ASSERT_NE(boot.data.find("BootNotification"), std::string::npos);

    receiver->release();
    expect_connected_before(*receiver, id,
                            testing::seq_of(receiver->state, id, "out", "BootNotification"));
    finish(*receiver);
  }
}

TEST(EventOrder, AStationIsConnectedBeforeItsBootNotificationIsListed) {
  for (auto kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    auto receiver = start_checking(kind, true);
    const std::uint16_t port = testing::free_port();
    const std::string id = testing::add_session(receiver->state, "csms", "1.6", port);
    run_session(receiver, id, "csms", port);
    ASSERT_TRUE(testing::eventually(
        [&] { return !testing::notes(testing::snapshot(receiver->state, id)).empty(); }));
    testing::Station station;
    ASSERT_EQ(station.connect(port, "/CP-TEST", {"ocpp1.6"}), std::nullopt);
    station.send_text(ocpp::build_call(
        "boot-1", "BootNotification",
        ocpp::json{{"chargePointVendor", "V"}, {"chargePointModel", "M"}}));
    ASSERT_TRUE(station.read_answer("boot-1"));

    receiver->release();
    expect_connected_before(*receiver, id,
                            testing::seq_of(receiver->state, id, "in", "BootNotification"));
    station.close();
    finish(*receiver);
  }
}

// Two stations flood two local CSMS sessions, each disconnecting and
// connecting again between its floods, while the receiver lags behind: every
// list it takes is checked against the updates queued before and after it.
TEST(EventOrder, ASlowReceiverDuringFloodsWithConnectsAndDisconnects) {
  constexpr int kSessions = 2;
  constexpr int kRounds = 4;
  constexpr int kFlood = kCalls / 10;
  for (auto kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    auto receiver = start_checking(kind, false);
    std::vector<std::string> ids;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < kSessions; ++i) {
      ports.push_back(testing::free_port());
      ids.push_back(testing::add_session(receiver->state, "csms", "1.6", ports.back()));
      run_session(receiver, ids.back(), "csms", ports.back());
    }
    for (const auto& id : ids) {
      ASSERT_TRUE(testing::eventually(
          [&] { return !testing::notes(testing::snapshot(receiver->state, id)).empty(); }));
    }

    std::vector<std::string> failures(kSessions);
    std::vector<std::thread> stations;
    for (int i = 0; i < kSessions; ++i) {
      stations.emplace_back([&, i] {
        for (int round = 0; round < kRounds && failures[i].empty(); ++round) {
          testing::Station station;
          if (auto error = station.connect(ports[i], "/CP-" + std::to_string(i), {"ocpp1.6"})) {
            failures[i] = "connect: " + *error;
            break;
          }
          for (int n = 0; n < kFlood; ++n) {
            station.send_text(R"([2,"hb-)" + std::to_string(n) + R"(","Heartbeat",{}])");
          }
          for (int n = 0; n < kFlood; ++n) {
            if (station.read(30s).kind != testing::PeerMessage::Kind::Text) {
              failures[i] = "an answer is missing";
              break;
            }
          }
          station.close();
        }
      });
    }
    for (auto& t : stations) t.join();
    EXPECT_EQ(failures, std::vector<std::string>(kSessions));

    // Each disconnect is announced after its end note, so the logs are final
    // once every session says it is disconnected.
    const auto all_announced = [&] {
      std::lock_guard lock(receiver->state.sessions_mutex);
      for (const auto& id : ids) {
        if (find_session_mut(receiver->state.sessions, id)->info.connected) return false;
      }
      return true;
    };
    ASSERT_TRUE(testing::eventually(all_announced, 30s));
    const auto updates_taken = [&] {
      const auto taken = receiver->order.taken_so_far();
      return static_cast<std::size_t>(
          std::count_if(taken.begin(), taken.end(), [](const auto& t) { return !t.list; }));
    };
    ASSERT_TRUE(testing::eventually(
        [&] {
          return receiver->order.ends_on_whole_logs(receiver->state, ids) &&
                 updates_taken() == receiver->order.queued_so_far();
        },
        60s))
        << "the receiver never took the whole logs and every update";
    EXPECT_EQ(receiver->order.breaches(receiver->state), std::vector<std::string>{});
    EXPECT_GE(updates_taken(), static_cast<std::size_t>(2 * kSessions * kRounds));
    finish(*receiver);
  }
}

}  // namespace
}  // namespace pylonne
