#pragma once
// An application handle for tests: owns an AppState and records every event,
// taking each from its outbox as soon as it is emitted, so it sees every list.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/app_handle.hpp"
#include "state/app_state.hpp"
#include "state/event_outbox.hpp"

namespace pylonne::testing {

class Recorder : public AppHandle {
 public:
  AppState state;

  // A recorder whose handle is stored in its own state, as the setup hook does.
  static std::shared_ptr<Recorder> make();
  // Breaks the handle <-> state cycle; tasks still running keep the recorder.
  void detach();

  AppState& app_state() override { return state; }
  std::optional<std::string> emit(Event event) override;
  void frames_changed(std::string_view sessionId) override;

  std::vector<Event> events();
  // Waits until `pred` holds for the events so far; false on time-out.
  bool wait(const std::function<bool(const std::vector<Event>&)>& pred,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for a frames-updated of `id` whose log has a "sys" note equal to `note`.
  bool wait_note(const std::string& id, const std::string& note,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for a session-updated of `id` with `connected` equal to `connected`.
  bool wait_connected(const std::string& id, bool connected,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void take_all();

  EventOutbox outbox_{EventOutbox::Receiver::Streaming};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Polls `cond` until it holds; false on time-out. For conditions on the
// session table, which must not be read under the recorder's own lock.
bool eventually(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Creates a session as create_session would and returns its id.
std::string add_session(AppState& state, const std::string& mode, const std::string& version,
                        std::uint16_t port, std::optional<std::string> url = std::nullopt,
                        std::optional<std::string> user = std::nullopt,
                        std::optional<std::string> pass = std::nullopt);

// What stop_session does to a session.
void stop_like_command(AppState& state, const std::string& id);

// A copy of a session's frames, notes and counters; `outbound` only tells
// whether the session holds a sending end.
Session snapshot(AppState& state, const std::string& id);

// The notes of the "sys" records, in order.
std::vector<std::string> notes(const Session& s);

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t free_port();

}  // namespace pylonne::testing
