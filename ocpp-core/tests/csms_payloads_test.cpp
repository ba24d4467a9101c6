/*
 * Checks build_csms_call, which builds the requests that a central system sends to a charge point,
 * taking ids, connector and token values from a CpProfile. As with the charge-point builder, only
 * the exact version "2.0.1" yields the 2.0.1 forms, and any other text yields the 1.6 forms. Keys
 * that a version's table lacks give "{}". The last test changes single profile fields and checks
 * where each one lands in the 1.6 and 2.0.1 requests.
 */
#include <gtest/gtest.h>

#include <string>

#include "ocpp/actions.hpp"

namespace ocpp {
namespace {

struct PayloadCase {
  std::string key;
  std::string expected;
};

// Action names that differ by version, such as RemoteStartTransaction and RequestStartTransaction,
// appear only in their own version's table.
const PayloadCase kV16Table[] = {
    {"RemoteStartTransaction", R"({"connectorId":1,"idTag":"0E7F3A9B6C"})"},
    {"RemoteStopTransaction", R"({"transactionId":1})"},
    {"Reset", R"({"type":"Soft"})"},
    {"GetConfiguration", "{}"},
    {"ChangeConfiguration", R"({"key":"HeartbeatInterval","value":"120"})"},
    {"TriggerMessage", R"({"connectorId":1,"requestedMessage":"BootNotification"})"},
    {"UnlockConnector", R"({"connectorId":1})"},
    {"ChangeAvailability", R"({"connectorId":1,"type":"Inoperative"})"},
    {"ClearCache", "{}"},
    // Keys this table lacks.
    {"RequestStartTransaction", "{}"},
    {"GetVariables", "{}"},
    {"GetReport", "{}"},
    {"reset", "{}"},
};

// The 2.0.1 forms nest values that 1.6 keeps flat, for example evse.id in ChangeAvailability and
// an idToken object in RequestStartTransaction.
const PayloadCase kV201Table[] = {
    {"RequestStartTransaction",
     R"({"evseId":1,"idToken":{"idToken":"0E7F3A9B6C","type":"ISO14443"},"remoteStartId":1001})"},
    {"RequestStopTransaction", R"({"transactionId":"1"})"},
    {"Reset", R"({"type":"Immediate"})"},
    {"GetVariables", R"({"getVariableData":[{"component":{"name":"OCPPCommunicationSecurity"},)"
                     R"("variable":{"name":"HeartbeatInterval"}}]})"},
    {"TriggerMessage", R"({"requestedMessage":"BootNotification"})"},
    {"UnlockConnector", R"({"connectorId":1,"evseId":1})"},
    {"ChangeAvailability", R"({"evse":{"id":1},"operationalStatus":"Inoperative"})"},
    // Only `requestId`: `reportBase` would make the request invalid.
    {"GetReport", R"({"requestId":1})"},
    {"ClearCache", "{}"},
    // Keys this table lacks.
    {"RemoteStartTransaction", "{}"},
    {"GetConfiguration", "{}"},
    {"ChangeConfiguration", "{}"},
};

TEST(CsmsPayloads, Exactly201BuildsThe201Forms) {
  for (const auto& c : kV201Table) {
    EXPECT_EQ(to_compact(build_csms_call("2.0.1", c.key, default_cp_profile())), c.expected)
        << c.key;
  }
}

TEST(CsmsPayloads, EveryOtherVersionBuildsThe16Forms) {
  // A trailing space and a 2.0 or 2.1 version string all fall back to the 1.6 forms.
  for (const char* version : {"1.6", "2.1", "2.0", "2.0.1 ", ""}) {
    for (const auto& c : kV16Table) {
      EXPECT_EQ(to_compact(build_csms_call(version, c.key, default_cp_profile())), c.expected)
          << '"' << version << "\" " << c.key;
    }
  }
}

TEST(CsmsPayloads, ProfileValuesReachTheirFields) {
  CpProfile p = default_cp_profile();
  p.transactionId = 0;
  p.connectorId = 4;
  p.evseId = 5;
  p.idTag = "卡-1";
  p.idTagType = "Central";
  // The same transaction id 0 is a number in 1.6 and the string "0" in 2.0.1. Zero is written in
  // both and not omitted.
  EXPECT_EQ(to_compact(build_csms_call("1.6", "RemoteStopTransaction", p)),
            R"({"transactionId":0})");
  EXPECT_EQ(to_compact(build_csms_call("2.0.1", "RequestStopTransaction", p)),
            R"({"transactionId":"0"})");
  // idTagType fills idToken.type, while remoteStartId stays 1001 because no profile field changed
  // here feeds it.
  EXPECT_EQ(to_compact(build_csms_call("2.0.1", "RequestStartTransaction", p)),
            R"({"evseId":5,"idToken":{"idToken":"卡-1","type":"Central"},"remoteStartId":1001})");
  EXPECT_EQ(to_compact(build_csms_call("1.6", "RemoteStartTransaction", p)),
            R"({"connectorId":4,"idTag":"卡-1"})");
  // UnlockConnector in 2.0.1 carries both ids, connectorId from connectorId and evseId from
  // evseId.
  EXPECT_EQ(to_compact(build_csms_call("2.0.1", "UnlockConnector", p)),
            R"({"connectorId":4,"evseId":5})");
}

}  // namespace
}  // namespace ocpp
