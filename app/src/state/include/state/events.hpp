#pragma once
// The two events to the page: "session-updated" and "frames-updated".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"
#include "state/frame_record.hpp"
#include "state/payload.hpp"

namespace pylonne {

inline constexpr std::string_view kSessionUpdated = "session-updated";
inline constexpr std::string_view kFramesUpdated = "frames-updated";

// Sorted-key JSON form, as "session-updated" carries it.
ocpp::json session_info_to_json(const SessionInfo& info);

// The "frames-updated" payload of a session: its text is byte for byte what
// writing {"frames": [...], "sessionId": id} as one value gives.
Payload frames_updated_payload(FrameTexts texts, std::string_view id);

// The texts of the session's records, or of those whose seq is below
// `before`, taken under the sessions lock alone; nothing for an unknown id.
std::optional<FrameTexts> session_texts(AppState& state, std::string_view id,
                                        std::optional<std::uint64_t> before = std::nullopt);
// Its whole "frames-updated" payload.
std::optional<Payload> build_frames_updated(AppState& state, std::string_view id);

// Each takes `app` and holds it while it hands over, so events reach the
// receivers in the order emitted; `sessions` only while it reads the session.
// Nothing happens before the handle is stored or for an unknown id.
// "session-updated" is built here; "frames-updated" only tells the receivers
// that the list changed, and each builds the list when it takes the event.
void emit_session_updated(AppState& state, std::string_view id);
void emit_frames_updated(AppState& state, std::string_view id);

}  // namespace pylonne
