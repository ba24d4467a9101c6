/*
 * Stands in for the app side in tests. `Recorder` sets itself as `state.app` and passes every
 * event from `emit` or `frames_changed` through its outbox at once. It stores each event as name,
 * session and payload text, which tests can read or wait on. The free helpers create sessions,
 * copy one under the lock, mimic a stop command, poll a condition and ask the OS for a free port.
 */
#include "recorder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "ocpp/json.hpp"
#include "ocpp/profile.hpp"

namespace pylonne::testing {

// `state.app` is set under `app_mutex`; `detach` clears it under the same lock at the end of a
// test.
std::shared_ptr<Recorder> Recorder::make() {
  auto r = std::make_shared<Recorder>();
  std::lock_guard lock(r->state.app_mutex);
  r->state.app = r;
  return r;
}

void Recorder::detach() {
  std::lock_guard lock(state.app_mutex);
  state.app.reset();
}

// Nothing is held back: the event is queued and everything the outbox yields is taken at once. The
// result is always `nullopt`.
std::optional<std::string> Recorder::emit(Event event) {
  outbox_.push(std::move(event));
  take_all();
  return std::nullopt;
}

// Only marks the session in the outbox; the frames list is built when `next(state)` takes it.
void Recorder::frames_changed(std::string_view sessionId) {
  outbox_.frames_changed(sessionId);
  take_all();
}

// The emitters hold `app` here, which the outbox's builds never take.
void Recorder::take_all() {
  // Runs until the outbox is empty, and locks `mutex_` only around each append. Waiters are woken
  // once, after everything has been taken.
  while (auto taken = outbox_.next(state)) {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{taken->name, taken->sessionId, taken->payload.text()});
  }
  cv_.notify_all();
}

std::vector<Event> Recorder::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

// Checks `pred` under `mutex_` at each wake-up. It returns false if the timeout passes with `pred`
// still false.
bool Recorder::wait(const std::function<bool(const std::vector<Event>&)>& pred,
                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
}

// Reparses each matching event on every check and looks for a "sys" record with exactly this note.
bool Recorder::wait_note(const std::string& id, const std::string& note,
                         std::chrono::milliseconds timeout) {
  return wait(
      [&](const std::vector<Event>& evs) {
        for (const Event& e : evs) {
          if (e.name != "frames-updated" || e.sessionId != id) continue;
          auto j = ocpp::json::parse(e.payload);
          for (const auto& f : j["frames"]) {
            if (f.contains("note") && f["dir"] == "sys" && f["note"] == note) return true;
          }
        }
        return false;
      },
      timeout);
}

// True once any "session-updated" of `id` reports the wanted `connected`, even if a later one
// reports otherwise.
bool Recorder::wait_connected(const std::string& id, bool connected,
                              std::chrono::milliseconds timeout) {
  return wait(
      [&](const std::vector<Event>& evs) {
        for (const Event& e : evs) {
          if (e.name != "session-updated" || e.sessionId != id) continue;
          if (ocpp::json::parse(e.payload)["info"]["connected"] == connected) return true;
        }
        return false;
      },
      timeout);
}

// Polls every 5 ms. `cond` runs at least once even with a zero timeout.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The id comes from `next_seq()`, the same counter that numbers frame records. `authPass` is set
// only when a user is given, and is empty if no password is given.
std::string add_session(AppState& state, const std::string& mode, const std::string& version,
                        std::uint16_t port, std::optional<std::string> url,
                        std::optional<std::string> user, std::optional<std::string> pass) {
  Session s;
  s.info.id = "s-" + std::to_string(next_seq());
  s.info.port = port;
  s.info.version = version;
  s.info.mode = mode;
  s.info.cpId = "CP-TEST";
  s.info.csmsUrl = std::move(url);
  s.info.authUser = std::move(user);
  if (s.info.authUser) s.authPass = pass.value_or("");
  s.profile = ocpp::default_cp_profile();
  s.profile.cpId = s.info.cpId;
  std::string id = s.info.id;
  std::lock_guard lock(state.sessions_mutex);
  state.sessions[id] = std::move(s);
  return id;
}

// Mirrors a stop: it queues a close, drops the sending end, marks the session disconnected and
// logs a note. The send result is ignored, since the receiver may already be gone.
void stop_like_command(AppState& state, const std::string& id) {
  std::lock_guard lock(state.sessions_mutex);
  Session* s = find_session_mut(state.sessions, id);
  if (s == nullptr) return;
  if (s->outbound) {
    (void)outbound_send(*s->outbound, OutboundMessage::close());
    s->outbound.reset();
  }
  s->info.connected = false;
  push_sys_note(*s, "会话已停止");
}

// Only the listed fields are copied; an unknown id yields a default `Session`.
Session snapshot(AppState& state, const std::string& id) {
  std::lock_guard lock(state.sessions_mutex);
  Session copy;
  if (Session* s = find_session_mut(state.sessions, id)) {
    // An empty sending end stands for the real one, which would hold the queue open.
    if (s->outbound) copy.outbound.emplace();
    copy.info = s->info;
    copy.frames = s->frames;
    copy.seenActions = s->seenActions;
    copy.authPass = s->authPass;
    copy.nextTransactionId = s->nextTransactionId;
  }
  return copy;
}

// Sys notes in log order.
std::vector<std::string> notes(const Session& s) {
  std::vector<std::string> out;
  for (const auto& f : s.frames) {
    if (f.dir == "sys" && f.note) out.push_back(*f.note);
  }
  return out;
}

// Binding loopback port 0 lets the OS pick a port, which `getsockname` reads back. The socket is
// then closed so the caller can bind that port.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace pylonne::testing
