#pragma once
// Answers to inbound calls, for both sides of the link. Exactly "1.6" picks the
// OCPP 1.6 tables; every other version text the 2.0.1 ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ocpp/json.hpp"

namespace ocpp {

struct ReplyError {
  std::string code;
  std::string description;
};

// The simulated charging station's answer: a CALLERROR when `error` is set,
// else a CALLRESULT with `payload`; `effect` becomes the answer record's note.
struct CallReply {
  std::optional<json> payload;
  std::optional<ReplyError> error;
  std::optional<std::string> effect;
};

CallReply respond_to_call(std::string_view version, std::string_view action, const json& payload,
                          std::uint32_t tx);
CallReply not_implemented(std::string_view action);

// The local CSMS's CALLRESULT payload; unknown actions get the empty object.
json csms_default_answer(std::string_view version, std::string_view action, std::uint32_t tx,
                         std::string_view now);

}  // namespace ocpp
