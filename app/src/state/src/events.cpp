#include "state/events.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace pylonne {

ocpp::json frame_to_json(const FrameRecord& record) {
  ocpp::json obj = ocpp::json::object();
  obj["seq"] = record.seq;
  obj["ts"] = record.ts;
  obj["dir"] = record.dir;
  if (record.frameType) obj["frameType"] = *record.frameType;
  if (record.id) obj["id"] = *record.id;
  if (record.action) obj["action"] = *record.action;
  if (record.payload) obj["payload"] = *record.payload;
  if (record.error) obj["error"] = *record.error;
  if (record.note) obj["note"] = *record.note;
  return obj;
}

namespace {
ocpp::json opt_str(const std::optional<std::string>& s) {
  return s ? ocpp::json(*s) : ocpp::json(nullptr);
}

// Takes `app` then `sessions`, and calls `build` for an existing session with a
// stored handle; the payload is handed over with both locks still held.
template <class Build>
void emit_locked(AppState& state, std::string_view id, const char* name, Build build) {
  std::lock_guard app_lock(state.app_mutex);
  if (!state.app || !*state.app) return;
  std::lock_guard sessions_lock(state.sessions_mutex);
  const Session* session = find_session_mut(state.sessions, id);
  if (session == nullptr) return;
  Event event{name, std::string(id), build(*session)};
  // A failed delivery changes nothing for the caller.
  (void)(*state.app)->emit(std::move(event));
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

const std::string& frame_json_text(const FrameRecord& record) {
  if (!record.jsonText_) {
    record.jsonText_ = std::make_shared<const std::string>(ocpp::to_compact(frame_to_json(record)));
  }
  return *record.jsonText_;
}

std::string frames_updated_payload(const Session& session, std::string_view id) {
  // Keys are written in sorted order: "frames" before "sessionId".
  std::string id_text = ocpp::to_compact(ocpp::json(std::string(id)));
  std::size_t size = 32 + id_text.size() + session.frames.size();
  for (const FrameRecord& r : session.frames) size += frame_json_text(r).size();
  std::string out;
  out.reserve(size);
  out += "{\"frames\":[";
  bool first = true;
  for (const FrameRecord& r : session.frames) {
    if (!first) out += ',';
    first = false;
    out += frame_json_text(r);
  }
  out += "],\"sessionId\":";
  out += id_text;
  out += '}';
  return out;
}

void emit_session_updated(AppState& state, std::string_view id) {
  emit_locked(state, id, "session-updated", [&](const Session& session) {
    ocpp::json payload = ocpp::json::object();
    payload["sessionId"] = std::string(id);
    payload["info"] = session_info_to_json(session.info);
    return ocpp::to_compact(payload);
  });
}

void emit_frames_updated(AppState& state, std::string_view id) {
  emit_locked(state, id, "frames-updated",
              [&](const Session& session) { return frames_updated_payload(session, id); });
}

}  // namespace pylonne
