/*
 * Encodes and decodes the bridge's JSON message shapes. Parsing checks the fields in order and
 * returns the first problem as text. The reply builders concatenate strings around JSON-encoded
 * values instead of building a JSON tree.
 */
#include "bridge/protocol.hpp"

namespace bridge {

std::variant<Request, std::string> parse_request(std::string_view text) {
  // Parse errors mark the result as discarded instead of throwing.
  auto message = ocpp::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return "invalid message: not JSON";
  if (!message.is_object()) return "invalid message: not a JSON object";
  const auto id = message.find("id");
  // Signed and unsigned integers are both accepted; a float id such as 1.5 is refused.
  if (id == message.end() || !(id->is_number_integer() || id->is_number_unsigned())) {
    return "invalid message: \"id\" must be an integer";
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return "invalid message: \"cmd\" must be a string";
  }
  Request request{*id, cmd->get<std::string>(), nullptr};
  if (const auto args = message.find("args"); args != message.end()) {
    // An explicit "args": null is kept as null, the same as no "args" at all.
    if (!args->is_object() && !args->is_null()) {
      return "invalid message: \"args\" must be an object";
    }
    request.args = std::move(*args);
  }
  return request;
}

// `result_json` goes in unchecked, so the caller must pass valid JSON text.
std::string ok_reply(const ocpp::json& id, std::string_view result_json) {
  std::string out = "{\"id\":" + ocpp::to_compact(id) + ",\"ok\":";
  out += result_json;
  out += '}';
  return out;
}

// The text is JSON-encoded, so quotes and control characters in an error message still give a
// valid message.
std::string err_reply(const ocpp::json& id, std::string_view text) {
  return "{\"id\":" + ocpp::to_compact(id) + ",\"err\":" + ocpp::to_compact(std::string(text)) +
         '}';
}

// Leaves the object open: the caller appends the payload and then "}".
std::string event_message_head(std::string_view name) {
  return "{\"event\":" + ocpp::to_compact(std::string(name)) + ",\"payload\":";
}

}  // namespace bridge
