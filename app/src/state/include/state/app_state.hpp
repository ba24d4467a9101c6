#pragma once
// All state of the native side: the session table with each session's frame
// log, and the slot for the window shell's handle.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ocpp/json.hpp"
#include "ocpp/profile.hpp"
#include "state/app_handle.hpp"
#include "state/frame_log.hpp"
#include "state/outbound.hpp"

namespace pylonne {

struct SessionInfo {
  std::string id;
  std::uint16_t port = 0;
  std::string version;
  std::string mode;
  std::string cpId;
  bool connected = false;
  std::optional<std::string> connectedCp;
  std::optional<std::string> csmsUrl;
  std::optional<std::string> authUser;
};

struct Session {
  SessionInfo info;
  FrameLog frames;
  std::vector<std::string> seenActions;
  ocpp::CpProfile profile;
  std::optional<OutboundSender> outbound;
  std::optional<std::string> authPass;
  std::uint32_t nextTransactionId = 1;
};

using SessionTable = std::unordered_map<std::string, Session>;

// `sessions` is declared before `app`; the lock order is `app` before
// `sessions`. The emitters hold `app` while they hand an event to the
// receivers; a receiver builds a "frames-updated" under `sessions` alone.
struct AppState {
  std::mutex sessions_mutex;
  SessionTable sessions;
  std::mutex app_mutex;
  std::optional<AppHandlePtr> app;
};

// The process-wide counter behind every frame `seq` and every session id.
std::uint64_t next_seq();
// Every record logged so far has a seq below this; every record logged later,
// one at or above it. A record takes its seq under the sessions lock, so a
// reader that takes that lock after reading the mark finds every record below
// it in the log.
std::uint64_t seq_mark();

AppState& get_app_state(AppHandle& handle);

// The caller holds `sessions_mutex` for as long as it uses the result.
Session* find_session_mut(SessionTable& table, std::string_view id);

// Appends one record with the next seq and the current time. Caller holds the lock.
void push_frame(Session& session, std::string_view dir, std::optional<std::uint8_t> frameType,
                std::optional<std::string> id, std::optional<std::string> action,
                std::optional<ocpp::json> payload, std::optional<ocpp::json> error,
                std::optional<std::string> note);
void push_sys_note(Session& session, std::string_view text);

// Takes the lock itself, then emits "frames-updated" with no lock held.
void log_sys_note(AppState& state, std::string_view id, std::string text);

}  // namespace pylonne
