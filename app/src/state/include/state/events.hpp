#pragma once
// The two events to the page: "session-updated" and "frames-updated".
#include <string>
#include <string_view>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"

namespace pylonne {

// Sorted-key JSON forms, as the events and the report carry them.
ocpp::json frame_to_json(const FrameRecord& record);
ocpp::json session_info_to_json(const SessionInfo& info);

// The compact text of frame_to_json(record), cached on the record. The caller
// holds the sessions lock.
const std::string& frame_json_text(const FrameRecord& record);

// The "frames-updated" payload text of a session, byte for byte what writing
// {"frames": [...], "sessionId": id} as one value gives. Caller holds the lock.
std::string frames_updated_payload(const Session& session, std::string_view id);

// Each takes `app` then `sessions`, builds the payload and hands it to the
// shell; nothing happens before the handle is stored or for an unknown id.
void emit_session_updated(AppState& state, std::string_view id);
void emit_frames_updated(AppState& state, std::string_view id);

}  // namespace pylonne
