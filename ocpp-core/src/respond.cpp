// The simulated charging station's answers to the calls of a CSMS.
#include "ocpp/respond.hpp"

#include <string>

namespace ocpp {
namespace {

json accepted() {
  return json{{"status", "Accepted"}};
}

// Builds a CALLRESULT with no error. The effect stays empty unless one is given, as with
// DataTransfer and the fixed-data reads.
CallReply reply(json payload, std::optional<std::string> effect = std::nullopt) {
  return CallReply{std::move(payload), std::nullopt, std::move(effect)};
}

// The request's text member `name`, or "-" when it is missing or no text.
std::string member_text(const json& request, const char* name) {
  if (request.is_object()) {
    const auto it = request.find(name);
    if (it != request.end() && it->is_string()) return it->get<std::string>();
  }
  return "-";
}

// One accepted result per object entry of `setVariableData`, so the CSMS can
// match every result to what it asked for.
json set_variable_results(const json& request) {
  json results = json::array();
  // A request that is not an object, or that lacks a setVariableData array, yields an empty result
  // list rather than an error.
  if (!request.is_object()) return results;
  const auto data = request.find("setVariableData");
  if (data == request.end() || !data->is_array()) return results;
  for (const json& entry : *data) {
    if (!entry.is_object()) continue;
    json result{{"attributeStatus", "Accepted"}};
    // Copies only the identifying fields present in the entry, so an entry with component and
    // variable but no attributeType gives a result without attributeType.
    for (const char* field : {"attributeType", "component", "variable"}) {
      const auto it = entry.find(field);
      if (it != entry.end()) result[field] = *it;
    }
    results.push_back(std::move(result));
  }
  return results;
}

// Matches the 1.6 action names exactly and returns no value for any other name, which
// respond_to_call turns into NotImplemented. The effect text records what the CSMS asked: a
// ChangeConfiguration of key HeartbeatInterval notes "config: HeartbeatInterval".
std::optional<CallReply> v16_reply(std::string_view action, const json& request) {
  // The 1.6 answer schema of RemoteStartTransaction has no transaction id.
  if (action == "RemoteStartTransaction") return reply(accepted(), "remote-start");
  if (action == "RemoteStopTransaction") return reply(accepted(), "remote-stop");
  if (action == "Reset") return reply(accepted(), "reset");
  // The listed keys are fixed; any key filter in the request is ignored.
  if (action == "GetConfiguration") {
    return reply(json{
        {"configurationKey",
         json::array(
             {json{{"key", "HeartbeatInterval"}, {"readonly", false}, {"value", "300"}},
              json{{"key", "MeterValueSampleInterval"}, {"readonly", false}, {"value", "60"}}})}});
  }
  if (action == "ChangeConfiguration") {
    return reply(accepted(), "config: " + member_text(request, "key"));
  }
  if (action == "ClearCache") return reply(accepted(), "clear-cache");
  if (action == "ChangeAvailability") return reply(accepted(), "availability");
  if (action == "UnlockConnector") return reply(json{{"status", "Unlocked"}}, "unlock");
  if (action == "TriggerMessage") {
    return reply(accepted(), "trigger: " + member_text(request, "requestedMessage"));
  }
  if (action == "DataTransfer") return reply(accepted());
  if (action == "GetLocalListVersion") return reply(json{{"listVersion", 1}});
  return std::nullopt;
}

// Uses the same scheme for 2.0.1; only RequestStartTransaction uses tx.
std::optional<CallReply> v201_reply(std::string_view action, const json& request,
                                    std::uint32_t tx) {
  if (action == "RequestStartTransaction") {
    // The 2.0.1 answer carries tx as decimal text: 17 becomes "17".
    return reply(json{{"status", "Accepted"}, {"transactionId", std::to_string(tx)}},
                 "remote-start");
  }
  if (action == "RequestStopTransaction") return reply(accepted(), "remote-stop");
  if (action == "Reset") return reply(accepted(), "reset");
  // Answers one fixed variable, whatever the request asks for.
  if (action == "GetVariables") {
    return reply(json{{"getVariableResult",
                       json::array({json{{"attributeStatus", "Accepted"},
                                         {"attributeValue", "300"},
                                         {"component", {{"name", "OCPPCommunicationSecurity"}}},
                                         {"variable", {{"name", "HeartbeatInterval"}}}}})}});
  }
  if (action == "SetVariables") {
    return reply(json{{"setVariableResult", set_variable_results(request)}}, "set-variables");
  }
  if (action == "ChangeAvailability") return reply(accepted(), "availability");
  if (action == "UnlockConnector") return reply(json{{"status", "Unlocked"}}, "unlock");
  if (action == "TriggerMessage") return reply(accepted(), "trigger");
  if (action == "ClearCache") return reply(accepted(), "clear-cache");
  // GetReport and GetBaseReport share one answer and one effect.
  if (action == "GetReport" || action == "GetBaseReport") return reply(accepted(), "report");
  if (action == "DataTransfer") return reply(accepted());
  return std::nullopt;
}

}  // namespace

CallReply respond_to_call(std::string_view version, std::string_view action, const json& payload,
                          std::uint32_t tx) {
  // Only the exact text "1.6" takes the 1.6 table; anything else, the empty text included, is
  // treated as 2.0.1.
  auto found = version == "1.6" ? v16_reply(action, payload) : v201_reply(action, payload, tx);
  return found ? std::move(*found) : not_implemented(action);
}

// Builds a CALLERROR with code NotImplemented and no effect; for an action Foo the description
// reads "Foo is not implemented by this simulator".
CallReply not_implemented(std::string_view action) {
  return CallReply{
      std::nullopt,
      ReplyError{"NotImplemented", std::string(action) + " is not implemented by this simulator"},
      std::nullopt};
}

}  // namespace ocpp
