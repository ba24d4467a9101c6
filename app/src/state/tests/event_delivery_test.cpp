// A station floods a local CSMS session while a slow receiver takes events on
// a thread of its own, as the window's pump and the bridge's clients do: it is
// never handed more lists than it takes, the queue stays small, and the last
// list it takes is the whole log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

  AppState& app_state() override { return state; }
  std::optional<std::string> emit(Event event) override {
    if (outbox.push(std::move(event))) wake();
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
        cv_.wait(lock, [&] { return woken_ || stopping_; });
        if (stopping_) return;
        woken_ = false;
      }
      while (auto event = outbox.next(state)) {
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

}  // namespace
}  // namespace pylonne
