#pragma once
// The message protocol between the page and the native side:
//   page to native  {"id": <integer>, "cmd": "<name>", "args": {…}}
//   native to page  {"id": <integer>, "ok": <value>} or {"id": <integer>, "err": "<text>"}
//                   {"event": "<name>", "payload": <value>}
#include <string>
#include <string_view>
#include <variant>

#include "ocpp/json.hpp"

namespace bridge {

struct Request {
  ocpp::json id;  // a JSON integer, echoed back as it came
  std::string cmd;
  ocpp::json args;  // null when the message has none
};

// The request, or why the text is none (answered with id null).
std::variant<Request, std::string> parse_request(std::string_view text);

std::string ok_reply(const ocpp::json& id, std::string_view result_json);
std::string err_reply(const ocpp::json& id, std::string_view text);
// What comes before the payload in an event's message; a "}" follows it.
std::string event_message_head(std::string_view name);

}  // namespace bridge
