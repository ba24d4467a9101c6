#pragma once
// The two events to the page: "session-updated" and "frames-updated".
#include <optional>
#include <string>
#include <string_view>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"
#include "state/frame_record.hpp"

namespace pylonne {

inline constexpr std::string_view kSessionUpdated = "session-updated";
inline constexpr std::string_view kFramesUpdated = "frames-updated";

// Sorted-key JSON form, as "session-updated" carries it.
ocpp::json session_info_to_json(const SessionInfo& info);

// The "frames-updated" payload text of a session: byte for byte what writing
// {"frames": [...], "sessionId": id} as one value gives.
std::string frames_updated_payload(const FrameTexts& texts, std::string_view id);

// Takes the session's texts under the sessions lock alone and builds its
// payload after letting go; nothing for an unknown id.
std::optional<std::string> build_frames_updated(AppState& state, std::string_view id);

// Each takes `app` and holds it while it hands over, so events reach the
// receivers in the order emitted; `sessions` only while it reads the session.
// Nothing happens before the handle is stored or for an unknown id.
// "session-updated" is built here; "frames-updated" only tells the receivers
// that the list changed, and each builds the list when it takes the event.
void emit_session_updated(AppState& state, std::string_view id);
void emit_frames_updated(AppState& state, std::string_view id);

}  // namespace pylonne
