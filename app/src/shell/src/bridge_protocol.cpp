/*
 * Parses the page's call text into a `BridgeCall` and builds the reply and event texts by splicing
 * already-compact JSON between fixed key text, without re-parsing it.
 */
#include "shell/bridge_protocol.hpp"

namespace pylonne::shell {

std::string compact(const ocpp::json& value) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, so any string can be echoed
  // back.
  return value.dump(-1, ' ', false, ocpp::json::error_handler_t::replace);
}

std::variant<BridgeCall, std::string> parse_call(std::string_view text) {
  // With exceptions off, bad JSON yields a discarded value rather than a throw.
  auto doc = ocpp::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::string("malformed call: not a JSON object");
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_number_integer()) {
    return std::string("malformed call: `id` must be an integer");
  }
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string())
    return std::string("malformed call: `cmd` must be a string");
  BridgeCall call{*id, cmd->get<std::string>(), ocpp::json::object()};
  // A missing or null `args` leaves the empty object, so handlers always see an object.
  if (auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
    if (!args->is_object()) return std::string("malformed call: `args` must be an object");
    call.args = std::move(*args);
  }
  return call;
}

std::string reply_ok(const ocpp::json& id, std::string_view result_json) {
  std::string out = "{\"id\":" + compact(id) + ",\"ok\":";
  // An empty result becomes null. For example, `reply_ok(7, "")` gives `{"id":7,"ok":null}`.
  out += result_json.empty() ? std::string_view("null") : result_json;
  out += '}';
  return out;
}

std::string reply_err(const ocpp::json& id, std::string_view message) {
  // The message is escaped as a JSON string, so quotes and newlines in it stay valid.
  return "{\"err\":" + compact(ocpp::json(std::string(message))) + ",\"id\":" + compact(id) + '}';
}

std::string event_message_head(std::string_view name) {
  return "{\"event\":" + compact(ocpp::json(std::string(name))) + ",\"payload\":";
}

std::string event_message(const Event& event) {
  std::string out = event_message_head(event.name);
  // An empty payload becomes null, just as an empty result does in `reply_ok`.
  out += event.payload.empty() ? std::string_view("null") : std::string_view(event.payload);
  out += '}';
  return out;
}

}  // namespace pylonne::shell
