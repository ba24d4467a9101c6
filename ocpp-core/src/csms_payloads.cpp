// Payloads of the calls that the local CSMS sends to the connected station.
#include <string>

#include "ocpp/actions.hpp"

namespace ocpp {
namespace {

json v16_payload(std::string_view key, const CpProfile& p) {
  if (key == "RemoteStartTransaction") {
    return json{{"connectorId", p.connectorId}, {"idTag", p.idTag}};
  }
  if (key == "RemoteStopTransaction") return json{{"transactionId", p.transactionId}};
  if (key == "Reset") return json{{"type", "Soft"}};
  if (key == "ChangeConfiguration") return json{{"key", "HeartbeatInterval"}, {"value", "120"}};
  if (key == "TriggerMessage") {
    return json{{"connectorId", p.connectorId}, {"requestedMessage", "BootNotification"}};
  }
  if (key == "UnlockConnector") return json{{"connectorId", p.connectorId}};
  if (key == "ChangeAvailability") {
    return json{{"connectorId", p.connectorId}, {"type", "Inoperative"}};
  }
  // GetConfiguration, ClearCache and every key this version lacks.
  return json::object();
}

json v201_payload(std::string_view key, const CpProfile& p) {
  if (key == "RequestStartTransaction") {
    return json{{"evseId", p.evseId},
                {"idToken", {{"idToken", p.idTag}, {"type", p.idTagType}}},
                {"remoteStartId", 1001}};
  }
  if (key == "RequestStopTransaction") {
    return json{{"transactionId", std::to_string(p.transactionId)}};
  }
  if (key == "Reset") return json{{"type", "Immediate"}};
  if (key == "GetVariables") {
    return json{{"getVariableData",
                 json::array({json{{"component", {{"name", "OCPPCommunicationSecurity"}}},
                                   {"variable", {{"name", "HeartbeatInterval"}}}}})}};
  }
  if (key == "TriggerMessage") return json{{"requestedMessage", "BootNotification"}};
  if (key == "UnlockConnector") return json{{"connectorId", p.connectorId}, {"evseId", p.evseId}};
  if (key == "ChangeAvailability") {
    return json{{"evse", {{"id", p.evseId}}}, {"operationalStatus", "Inoperative"}};
  }
  // A GetReport request may not carry `reportBase` (that field belongs to
  // GetBaseReport), so a conformant station would reject it.
  if (key == "GetReport") return json{{"requestId", 1}};
  // ClearCache and every key this version lacks.
  return json::object();
}

}  // namespace

json build_csms_call(std::string_view version, std::string_view key, const CpProfile& profile) {
  return version == "2.0.1" ? v201_payload(key, profile) : v16_payload(key, profile);
}

}  // namespace ocpp
