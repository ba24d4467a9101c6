#pragma once
// OCPP-J framing: one JSON array per WebSocket text message.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "ocpp/json.hpp"

namespace ocpp {

// Positions inside the OCPP-J array.
namespace pos {
inline constexpr std::size_t message_type = 0;
inline constexpr std::size_t message_id = 1;
inline constexpr std::size_t action = 2;         // CALL
inline constexpr std::size_t call_payload = 3;   // CALL
inline constexpr std::size_t result_payload = 2; // CALLRESULT
inline constexpr std::size_t error_code = 2;     // CALLERROR
inline constexpr std::size_t error_description = 3;
inline constexpr std::size_t error_details = 4;
}  // namespace pos

enum class MessageType : unsigned { CALL = 2, CALLRESULT = 3, CALLERROR = 4 };

struct Call {
  std::string id;
  std::string action;
  json payload;
};

struct CallResult {
  std::string id;
  json payload;
};

struct CallError {
  std::string id;
  std::string code;
  std::string description;
  json details;
};

// One of "invalid_json", "not_ocpp_j_array", "missing_action", "unknown_message_type".
struct ParseError {
  std::string name;
};

using OcppFrame = std::variant<Call, CallResult, CallError>;
using ParseOutcome = std::variant<Call, CallResult, CallError, ParseError>;

// Never throws, whatever the text holds.
ParseOutcome parse_frame(std::string_view text) noexcept;

std::string build_call(std::string_view id, std::string_view action, const json& payload);
std::string build_call_result(std::string_view id, const json& payload);
std::string build_call_error(std::string_view id, std::string_view code,
                             std::string_view description);

// Unix milliseconds followed by the process-wide counter modulo 100000, at
// least three digits.
std::string new_message_id();

}  // namespace ocpp
