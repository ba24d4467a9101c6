/*
 * Checks respond_to_call, the charge point's answer to a central-system call, against two tables
 * of cases. The exact version string "1.6" selects one set of actions, and every other string
 * selects the other. Each case gives an action, its JSON request text, the expected compact
 * payload or a NotImplemented error, and the expected effect label. expect_reply runs one case and
 * checks that exactly one of payload and error is set. Further tests cover the transaction id's
 * decimal text, how SetVariables treats its entries, and not_implemented on its own.
 */
#include "ocpp/respond.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ocpp {
namespace {

// One call and what must come back; an empty payload means the call must be refused as
// NotImplemented.
struct ReplyCase {
  std::string action;
  std::string request;  // JSON text
  std::string payload;  // expected compact payload, empty for an error
  // The effect label the reply must carry, or nullopt when the call must change nothing.
  std::optional<std::string> effect;
};

// Runs one case; `tx` is the transaction id handed to respond_to_call, which only a
// start-transaction answer uses. The trace puts version, action and request into any failure
// message, because a table loop reports no row otherwise.
void expect_reply(std::string_view version, const ReplyCase& c, std::uint32_t tx) {
  const CallReply r = respond_to_call(version, c.action, json::parse(c.request), tx);
  SCOPED_TRACE(std::string(version) + " " + c.action + " " + c.request);
  if (c.payload.empty()) {
    EXPECT_FALSE(r.payload.has_value());
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, "NotImplemented");
    EXPECT_EQ(r.error->description, c.action + " is not implemented by this simulator");
  } else {
    EXPECT_FALSE(r.error.has_value());
    ASSERT_TRUE(r.payload.has_value());
    EXPECT_EQ(to_compact(*r.payload), c.payload);
  }
  EXPECT_EQ(r.effect, c.effect);
}

const std::string kAccepted = R"({"status":"Accepted"})";

// Non-string, missing or non-object inputs for ChangeConfiguration and TriggerMessage still give
// Accepted, with "-" in place of the name in the effect. An empty string key stays empty ("config:
// "). Action matching is case-sensitive: "reset" is refused while "Reset" is answered.
const ReplyCase kV16Table[] = {
    // The 1.6 answer carries no transaction id.
    {"RemoteStartTransaction", R"({"connectorId":1,"idTag":"X"})", kAccepted, "remote-start"},
    {"RemoteStopTransaction", "{}", kAccepted, "remote-stop"},
    {"Reset", R"({"type":"Hard"})", kAccepted, "reset"},
    {"GetConfiguration", R"({"key":["Other"]})",
     R"({"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"300"},)"
     R"({"key":"MeterValueSampleInterval","readonly":false,"value":"60"}]})",
     std::nullopt},
    {"ChangeConfiguration", R"({"key":"HeartbeatInterval","value":"120"})", kAccepted,
     "config: HeartbeatInterval"},
    {"ChangeConfiguration", R"({"key":""})", kAccepted, "config: "},
    {"ChangeConfiguration", R"({"key":5})", kAccepted, "config: -"},
    {"ChangeConfiguration", "[]", kAccepted, "config: -"},
    {"ChangeConfiguration", "null", kAccepted, "config: -"},
    {"ClearCache", "{}", kAccepted, "clear-cache"},
    {"ChangeAvailability", "{}", kAccepted, "availability"},
    {"UnlockConnector", "{}", R"({"status":"Unlocked"})", "unlock"},
    {"TriggerMessage", R"({"requestedMessage":"StatusNotification"})", kAccepted,
     "trigger: StatusNotification"},
    {"TriggerMessage", "{}", kAccepted, "trigger: -"},
    {"TriggerMessage", R"({"requestedMessage":7})", kAccepted, "trigger: -"},
    {"TriggerMessage", R"("StatusNotification")", kAccepted, "trigger: -"},
    {"DataTransfer", "{}", kAccepted, std::nullopt},
    {"GetLocalListVersion", "{}", R"({"listVersion":1})", std::nullopt},
    // Not in this table.
    {"reset", "{}", "", std::nullopt},
    {"GetVariables", "{}", "", std::nullopt},
    {"RequestStartTransaction", "{}", "", std::nullopt},
    {"SetVariables", "{}", "", std::nullopt},
    {"", "{}", "", std::nullopt},
};

// Here the start answer carries the transaction id as a string: with tx 7 it is "7". 1.6-only
// actions such as GetConfiguration are refused.
const ReplyCase kV201Table[] = {
    {"RequestStartTransaction", "{}", R"({"status":"Accepted","transactionId":"7"})",
     "remote-start"},
    {"RequestStopTransaction", "{}", kAccepted, "remote-stop"},
    {"Reset", "{}", kAccepted, "reset"},
    {"GetVariables", R"({"getVariableData":[]})",
     R"({"getVariableResult":[{"attributeStatus":"Accepted","attributeValue":"300",)"
     R"("component":{"name":"OCPPCommunicationSecurity"},"variable":{"name":"HeartbeatInterval"}}]})",
     std::nullopt},
    {"ChangeAvailability", "{}", kAccepted, "availability"},
    {"UnlockConnector", "{}", R"({"status":"Unlocked"})", "unlock"},
    {"TriggerMessage", R"({"requestedMessage":"StatusNotification"})", kAccepted, "trigger"},
    {"ClearCache", "{}", kAccepted, "clear-cache"},
    {"GetReport", "{}", kAccepted, "report"},
    {"GetBaseReport", "{}", kAccepted, "report"},
    {"DataTransfer", "{}", kAccepted, std::nullopt},
    // Not in this table.
    {"RemoteStartTransaction", "{}", "", std::nullopt},
    {"GetConfiguration", "{}", "", std::nullopt},
    {"ChangeConfiguration", R"({"key":"k"})", "", std::nullopt},
    {"GetLocalListVersion", "{}", "", std::nullopt},
};

// Every 1.6 row is run with transaction id 7, which no 1.6 answer shows.
TEST(ChargePointAnswers, Exactly16PicksThe16Table) {
  for (const auto& c : kV16Table) expect_reply("1.6", c, 7);
}

// "1.6 " with a trailing space, "1.60" and the empty string all pick the 2.0.1 table, so the
// version is compared whole, not by prefix or after trimming.
TEST(ChargePointAnswers, EveryOtherVersionPicksThe201Table) {
  for (const char* version : {"2.0.1", "2.1", "", "1.6 ", "1.60"}) {
    for (const auto& c : kV201Table) expect_reply(version, c, 7);
  }
}

// 4294967295, the largest uint32, must come out as all ten digits, and 0 as "0". The second call
// passes a null request, which still gets an answer.
TEST(ChargePointAnswers, TransactionIdIsWrittenInFull) {
  const auto r = respond_to_call("2.0.1", "RequestStartTransaction", json::object(), 4294967295U);
  EXPECT_EQ((*r.payload)["transactionId"], "4294967295");
  EXPECT_EQ(
      (*respond_to_call("2.1", "RequestStartTransaction", nullptr, 0).payload)["transactionId"],
      "0");
}

// Entry 7 is not an object and is skipped, so two results come back, in input order. Each result
// echoes component, variable and any attributeType but drops attributeValue. A missing or
// non-array setVariableData, or a non-object request, gives an empty result list, and the effect
// is still "set-variables".
TEST(ChargePointAnswers, SetVariablesAcceptsEachObjectEntryInOrder) {
  const ReplyCase cases[] = {
      {"SetVariables",
       R"({"setVariableData":[)"
       R"({"attributeValue":"60","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}},)"
       R"(7,)"
       R"({"attributeType":"Target","attributeValue":"x","component":{"evse":{"id":1},"name":"EVSE"},)"
       R"("variable":{"instance":"a","name":"Power"}}]})",
       R"({"setVariableResult":[)"
       R"({"attributeStatus":"Accepted","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}},)"
       R"({"attributeStatus":"Accepted","attributeType":"Target","component":{"evse":{"id":1},"name":"EVSE"},)"
       R"("variable":{"instance":"a","name":"Power"}}]})",
       "set-variables"},
      {"SetVariables", R"({"setVariableData":[]})", R"({"setVariableResult":[]})", "set-variables"},
      {"SetVariables", R"({"setVariableData":{"a":1}})", R"({"setVariableResult":[]})",
       "set-variables"},
      {"SetVariables", "{}", R"({"setVariableResult":[]})", "set-variables"},
      {"SetVariables", "[1,2]", R"({"setVariableResult":[]})", "set-variables"},
  };
  for (const auto& c : cases) expect_reply("2.0.1", c, 1);
}

// The error text is built from the action name alone: "Foo" gives "Foo is not implemented by this
// simulator".
TEST(ChargePointAnswers, NotImplementedNamesTheAction) {
  const CallReply r = not_implemented("Foo");
  EXPECT_FALSE(r.payload.has_value());
  EXPECT_FALSE(r.effect.has_value());
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->code, "NotImplemented");
  EXPECT_EQ(r.error->description, "Foo is not implemented by this simulator");
}

}  // namespace
}  // namespace ocpp
