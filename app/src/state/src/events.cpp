/*
 * Builds the payloads of the session events and emits them to the attached app. A session-updated
 * is a compact JSON object of the session's info. A frames-updated is kept in pieces, a head, the
 * log's texts and a tail, so the log is not copied into one string. The emitters take app_mutex
 * before sessions_mutex and do nothing when no app is attached or the session is gone.
 */
#include "state/events.hpp"

#include <mutex>
#include <utility>

namespace pylonne {

namespace {
ocpp::json opt_str(const std::optional<std::string>& s) {
  // An absent value becomes JSON null, so the key is always present.
  return s ? ocpp::json(*s) : ocpp::json(nullptr);
}
}  // namespace

ocpp::json session_info_to_json(const SessionInfo& info) {
  ocpp::json obj = ocpp::json::object();
  obj["id"] = info.id;
  obj["port"] = info.port;
  obj["version"] = info.version;
  obj["mode"] = info.mode;
  obj["cpId"] = info.cpId;
  obj["connected"] = info.connected;
  obj["connectedCp"] = opt_str(info.connectedCp);
  obj["csmsUrl"] = opt_str(info.csmsUrl);
  obj["authUser"] = opt_str(info.authUser);
  return obj;
}

Payload frames_updated_payload(FrameTexts texts, std::string_view id) {
  // Keys are written in sorted order: "frames" before "sessionId".
  return Payload("{\"frames\":[", std::move(texts),
                 "],\"sessionId\":" + ocpp::to_compact(ocpp::json(std::string(id))) + '}');
}

std::optional<FrameTexts> session_texts(AppState& state, std::string_view id,
                                        std::optional<std::uint64_t> before) {
  std::lock_guard lock(state.sessions_mutex);
  const Session* session = find_session_mut(state.sessions, id);
  if (session == nullptr) return std::nullopt;
  // With a mark, only the texts that texts_before allows for that mark; otherwise the whole log.
  return before ? session->frames.texts_before(*before) : session->frames.texts();
}

std::optional<Payload> build_frames_updated(AppState& state, std::string_view id) {
  std::optional<FrameTexts> texts = session_texts(state, id);
  if (!texts) return std::nullopt;
  return frames_updated_payload(std::move(*texts), id);
}

void emit_session_updated(AppState& state, std::string_view id) {
  std::lock_guard app_lock(state.app_mutex);
  // Nothing is emitted when no app pointer is set or it holds nothing.
  if (!state.app || !*state.app) return;
  ocpp::json payload = ocpp::json::object();
  {
    std::lock_guard sessions_lock(state.sessions_mutex);
    const Session* session = find_session_mut(state.sessions, id);
    // Returns while both locks are held, so a missing session emits nothing.
    if (session == nullptr) return;
    payload["info"] = session_info_to_json(session->info);
  }
  payload["sessionId"] = std::string(id);
  // A failed delivery changes nothing for the caller.
  (void)(*state.app)
      ->emit(Event{std::string(kSessionUpdated), std::string(id), ocpp::to_compact(payload)});
}

void emit_frames_updated(AppState& state, std::string_view id) {
  std::lock_guard app_lock(state.app_mutex);
  if (!state.app || !*state.app) return;
  {
    std::lock_guard sessions_lock(state.sessions_mutex);
    // Only the session's existence is checked here; the outbox reads the log later through
    // session_texts, and a session removed by then yields no event.
    if (find_session_mut(state.sessions, id) == nullptr) return;
  }
  (*state.app)->frames_changed(id);
}

}  // namespace pylonne
