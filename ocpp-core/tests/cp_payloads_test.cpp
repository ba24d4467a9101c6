/*
 * Checks the JSON payloads that build_cp_call makes for each charge-point action key against two
 * tables: one for version "2.0.1" and one for every other version string. Every build goes through
 * built, which gathers the timestamps, checks that they share one text in the expected form, and
 * swaps them for "TS" so that the tables can hold fixed strings. Keys that a version's table does
 * not serve must give "{}". Further tests set single profile fields to edge values, such as wide
 * numbers, wrapping counters and non-ASCII text, and check where those values appear in the
 * payload.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>
#include <string>

#include "ocpp/actions.hpp"

namespace ocpp {
namespace {

// Replaces every `timestamp` with "TS" and returns the distinct texts found.
std::set<std::string> take_timestamps(json& value) {
  // Distinct texts land in a set, so equal timestamps in nested parts count once; merge moves the
  // child's entries in and drops duplicates.
  std::set<std::string> found;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Only a string under the exact key "timestamp" is taken; any other value under that key is
      // searched like any other child.
      if (it.key() == "timestamp" && it->is_string()) {
        found.insert(it->get<std::string>());
        *it = "TS";
      } else {
        found.merge(take_timestamps(*it));
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) found.merge(take_timestamps(item));
  }
  return found;
}

// The payload with its time stamps replaced, after checking that they are
// one text in the time-stamp form (at most milliseconds on the wire).
std::string built(std::string_view version, std::string_view key, const CpProfile& profile) {
  json payload = build_cp_call(version, key, profile);
  const auto stamps = take_timestamps(payload);
  // Zero stamps is allowed, as in Heartbeat. Two different texts fail: StopTransaction's top-level
  // stamp and the one inside transactionData must be identical.
  EXPECT_LE(stamps.size(), 1U) << key;
  // Accepts whole seconds or exactly three fraction digits, with the literal offset "+00:00". A
  // "Z" suffix or a six-digit fraction fails.
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?\+00:00)");
  for (const auto& s : stamps) EXPECT_TRUE(std::regex_match(s, form)) << s;
  // to_compact sorts the keys, so every expected string below lists its keys alphabetically.
  return to_compact(payload);
}

// In the 1.6 form each value is a string with a unit. The 2.0.1 form below uses plain numbers, has
// no unit, and has only three entries.
const std::string kSv16 =
    R"([{"measurand":"Energy.Active.Import.Register","unit":"Wh","value":"1250"},)"
    R"({"measurand":"Power.Active.Import","unit":"W","value":"6900"},)"
    R"({"measurand":"Current.Import","unit":"A","value":"30"},)"
    R"({"measurand":"Voltage","unit":"V","value":"230"},)"
    R"({"measurand":"SoC","unit":"Percent","value":"42"}])";
// One meter reading around the list, with the timestamp already replaced as built does.
const std::string kMv16 = R"([{"sampledValue":)" + kSv16 + R"(,"timestamp":"TS"}])";
const std::string kSv201 =
    R"([{"measurand":"Energy.Active.Import.Register","value":1250},)"
    R"({"measurand":"Power.Active.Import","value":6900},{"measurand":"SoC","value":42}])";
const std::string kMv201 = R"([{"sampledValue":)" + kSv201 + R"(,"timestamp":"TS"}])";
const std::string kIdToken = R"({"idToken":"0E7F3A9B6C","type":"ISO14443"})";

struct PayloadCase {
  std::string key;
  std::string expected;
};

// The trailing "{}" rows show that lookup is exact and case-sensitive: a lower-case name, keys
// that only 2.0.1 serves, and the empty key all miss.
const PayloadCase kV16Table[] = {
    {"Heartbeat", "{}"},
    {"Authorize", R"({"idTag":"0E7F3A9B6C"})"},
    {"BootNotification",
     R"({"chargeBoxSerialNumber":"SN-SIM-0001","chargePointModel":"Sim-AC-7kW",)"
     R"("chargePointSerialNumber":"SN-SIM-0001","chargePointVendor":"Brenwick",)"
     R"("firmwareVersion":"1.0.0-sim","meterSerialNumber":"SN-SIM-0001","meterType":"AC"})"},
    {"StartTransaction",
     R"({"connectorId":1,"idTag":"0E7F3A9B6C","meterStart":0,"timestamp":"TS"})"},
    {"StatusNotification",
     R"({"connectorId":1,"errorCode":"NoError","status":"Available","timestamp":"TS"})"},
    {"MeterValues", R"({"connectorId":1,"meterValue":)" + kMv16 + R"(,"transactionId":1})"},
    {"StopTransaction", R"({"idTag":"0E7F3A9B6C","meterStop":1250,"reason":"Local",)"
                        R"("timestamp":"TS","transactionData":)" +
                            kMv16 + R"(,"transactionId":1})"},
    {"DataTransfer", R"({"data":"CP-SIM-0001","messageId":"1","vendorId":"com.brenwick"})"},
    {"FirmwareStatusNotification", R"({"status":"Installed"})"},
    // Keys this table lacks.
    {"heartbeat", "{}"},
    {"TransactionEvent:Started", "{}"},
    {"SecurityEventNotification", "{}"},
    {"", "{}"},
};

// TransactionEvent is served only with a ":Started", ":Updated" or ":Ended" suffix. The bare name
// misses and gives "{}".
const PayloadCase kV201Table[] = {
    {"Heartbeat", "{}"},
    {"Authorize", R"({"idToken":)" + kIdToken + "}"},
    {"BootNotification",
     R"({"chargingStation":{"firmwareVersion":"1.0.0-sim","model":"Sim-AC-7kW",)"
     R"("serialNumber":"SN-SIM-0001","vendorName":"Brenwick"},"reason":"PowerUp"})"},
    {"StatusNotification",
     R"({"connectorId":1,"connectorStatus":"Available","evseId":1,"timestamp":"TS"})"},
    {"MeterValues", R"({"evseId":1,"meterValue":)" + kMv201 + "}"},
    {"TransactionEvent:Started", R"({"eventType":"Started","evse":{"connectorId":1,"id":1},)"
                                 R"("idToken":)" +
                                     kIdToken + R"(,"meterValue":)" + kMv201 +
                                     R"(,"seqNo":1,"timestamp":"TS","transactionInfo":)"
                                     R"({"chargingState":"Charging","transactionId":"1"},)"
                                     R"("triggerReason":"Authorized"})"},
    {"TransactionEvent:Updated",
     R"({"eventType":"Updated","meterValue":)" + kMv201 +
         R"(,"seqNo":1,"timestamp":"TS","transactionInfo":)"
         R"({"chargingState":"Charging","transactionId":"1"},"triggerReason":"MeterValuePeriodic"})"},
    {"TransactionEvent:Ended",
     R"({"eventType":"Ended","meterValue":)" + kMv201 +
         R"(,"seqNo":1,"timestamp":"TS","transactionInfo":{"chargingState":"Idle",)"
         R"("stoppedReason":"Remote","transactionId":"1"},"triggerReason":"RemoteStop"})"},
    {"SecurityEventNotification",
     R"({"techInfo":"clock synced by simulator","timestamp":"TS","type":"SettingSystemTime"})"},
    {"DataTransfer", R"({"data":"CP-SIM-0001","messageId":"1","vendorId":"com.brenwick"})"},
    // Keys this table lacks.
    {"StartTransaction", "{}"},
    {"StopTransaction", "{}"},
    {"FirmwareStatusNotification", "{}"},
    {"TransactionEvent", "{}"},
};

TEST(CpPayloads, Exactly201BuildsThe201Forms) {
  for (const auto& c : kV201Table) {
    EXPECT_EQ(built("2.0.1", c.key, default_cp_profile()), c.expected) << c.key;
  }
}

TEST(CpPayloads, EveryOtherVersionBuildsThe16Forms) {
  // A trailing space, a prefix, "2.0" and "2.1" all get the 1.6 forms, so only the exact text
  // "2.0.1" selects the other table.
  for (const char* version : {"1.6", "2.1", "2.0", "2.0.1 ", "", "ocpp2.0.1"}) {
    for (const auto& c : kV16Table) {
      EXPECT_EQ(built(version, c.key, default_cp_profile()), c.expected)
          << '"' << version << "\" " << c.key;
    }
  }
}

TEST(CpPayloads, ProfileValuesReachTheirFields) {
  CpProfile p = default_cp_profile();
  p.cpId = "站点-7";
  p.vendor = "Vé";
  // 4294967296 is 2^32, so a 32-bit field would lose it.
  p.meterStart = 4294967296ULL;  // beyond 32 bits
  p.energyWh = 5;
  p.powerW = 0;
  p.transactionId = std::numeric_limits<std::uint32_t>::max();
  p.seqNo = std::numeric_limits<std::uint32_t>::max();  // plus one wraps to 0
  p.connectorId = 2;
  p.evseId = 3;
  p.soc = 0;

  const json stop = build_cp_call("1.6", "StopTransaction", p);
  // meterStop is meterStart plus energyWh: 4294967296 + 5 = 4294967301, kept as a 64-bit sum.
  EXPECT_EQ(stop["meterStop"], 4294967301ULL);
  // The 32-bit maximum passes through as an unsigned number.
  EXPECT_EQ(stop["transactionId"], 4294967295ULL);
  EXPECT_EQ(stop["transactionData"][0]["sampledValue"][0]["value"], "5");
  // A zero power reading is still written, as the string "0", and is not dropped.
  EXPECT_EQ(stop["transactionData"][0]["sampledValue"][1]["value"], "0");
  // cpId goes into data byte for byte, non-ASCII included. The other fields keep their defaults.
  EXPECT_EQ(to_compact(build_cp_call("1.6", "DataTransfer", p)),
            R"({"data":"站点-7","messageId":"1","vendorId":"com.brenwick"})");
  EXPECT_EQ(build_cp_call("1.6", "BootNotification", p)["chargePointVendor"], "Vé");

  const json started = build_cp_call("2.0.1", "TransactionEvent:Started", p);
  EXPECT_EQ(started["seqNo"], 0U);
  // In 2.0.1 the transaction id is the decimal string of the number.
  EXPECT_EQ(started["transactionInfo"]["transactionId"], "4294967295");
  // The evse object takes its id from evseId and its connectorId from connectorId, separately.
  EXPECT_EQ(started["evse"], (json{{"connectorId", 2}, {"id", 3}}));
  EXPECT_EQ(to_compact(sampled_values_v201(p)),
            R"([{"measurand":"Energy.Active.Import.Register","value":5},)"
            R"({"measurand":"Power.Active.Import","value":0},{"measurand":"SoC","value":0}])");

  // A zero id is still written, as "0", and is not left out.
  p.transactionId = 0;
  EXPECT_EQ(build_cp_call("2.0.1", "TransactionEvent:Ended", p)["transactionInfo"]["transactionId"],
            "0");
}

// 2^64 - 1 + 2 wraps modulo 2^64 to 1.
TEST(CpPayloads, MeterStopWrapsIn64Bits) {
  CpProfile p = default_cp_profile();
  p.meterStart = std::numeric_limits<std::uint64_t>::max();
  p.energyWh = 2;
  EXPECT_EQ(build_cp_call("1.6", "StopTransaction", p)["meterStop"], 1U);
}

TEST(CpPayloads, SampledValueListsOfTheDefaultProfile) {
  // The same constants that the tables use must equal the default profile's lists, which ties the
  // table strings to the profile.
  EXPECT_EQ(to_compact(sampled_values_v16(default_cp_profile())), kSv16);
  EXPECT_EQ(to_compact(sampled_values_v201(default_cp_profile())), kSv201);
}

}  // namespace
}  // namespace ocpp
