/*
 * Hands out process-wide sequence numbers for log records and appends records to a session's frame
 * log. push_frame and push_sys_note take no lock, and the callers shown hold sessions_mutex around
 * them. log_sys_note takes that lock itself and emits a frames-updated once it has released it.
 */
#include "state/app_state.hpp"

#include <utility>

#include "ocpp/time.hpp"
#include "state/events.hpp"

namespace pylonne {

namespace {
std::atomic<std::uint64_t> seq_counter{0};
}  // namespace

std::uint64_t next_seq() {
  // Each call returns a distinct number, starting at 0. seq_mark reads the next one to be handed
  // out, so every record numbered before a mark has a seq below it.
  return seq_counter.fetch_add(1, std::memory_order_seq_cst);
}

std::uint64_t seq_mark() {
  return seq_counter.load(std::memory_order_seq_cst);
}

AppState& get_app_state(AppHandle& handle) {
  return handle.app_state();
}

Session* find_session_mut(SessionTable& table, std::string_view id) {
  // The returned pointer points into the table, so it is usable only while sessions_mutex is held
  // and the entry stays in place.
  auto it = table.find(std::string(id));
  return it == table.end() ? nullptr : &it->second;
}

void push_frame(Session& session, std::string_view dir, std::optional<std::uint8_t> frameType,
                std::optional<std::string> id, std::optional<std::string> action,
                std::optional<ocpp::json> payload, std::optional<ocpp::json> error,
                std::optional<std::string> note) {
  FrameRecord record;
  // The number is taken when the record is appended, so one session's log is in rising seq order.
  record.seq = next_seq();
  record.ts = ocpp::now_rfc3339();
  record.dir = std::string(dir);
  record.frameType = frameType;
  record.id = std::move(id);
  record.action = std::move(action);
  record.payload = std::move(payload);
  record.error = std::move(error);
  record.note = std::move(note);
  session.frames.push_back(std::move(record));
}

void push_sys_note(Session& session, std::string_view text) {
  push_frame(session, "sys", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             std::string(text));
}

void log_sys_note(AppState& state, std::string_view id, std::string text) {
  {
    std::lock_guard lock(state.sessions_mutex);
    // If the session is gone, nothing is logged; emit_frames_updated still runs and returns early
    // for a missing session.
    if (Session* session = find_session_mut(state.sessions, id)) {
      push_frame(*session, "sys", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, std::move(text));
    }
  }
  // The emitter takes `app` before `sessions`, so the table lock is gone by now.
  emit_frames_updated(state, id);
}

}  // namespace pylonne
