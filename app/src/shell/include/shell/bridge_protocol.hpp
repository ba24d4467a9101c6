#pragma once
// The wire form between the page's door and the shell:
//   page -> shell  {"id": <number>, "cmd": <text>, "args": <object>}
//   shell -> page  {"id": <number>, "ok": <value>}  or  {"id": <number>, "err": <text>}
//   events         {"event": <name>, "payload": <value>}
#include <string>
#include <string_view>
#include <variant>

#include "ocpp/json.hpp"
#include "state/app_handle.hpp"

namespace pylonne::shell {

struct BridgeCall {
  ocpp::json id;
  std::string cmd;
  ocpp::json args;  // always an object
};

// The call, or the reason it cannot be one.
std::variant<BridgeCall, std::string> parse_call(std::string_view text);

// `result_json` is already compact JSON text and is passed through unparsed.
std::string reply_ok(const ocpp::json& id, std::string_view result_json);
std::string reply_err(const ocpp::json& id, std::string_view message);

// `event.payload` is already compact JSON text and is passed through unparsed.
std::string event_message(const Event& event);
// What comes before the payload in an event's message; a "}" follows it.
std::string event_message_head(std::string_view name);

// Compact JSON that never throws on invalid UTF-8.
std::string compact(const ocpp::json& value);

}  // namespace pylonne::shell
