// Payloads of the calls that the simulated charging station sends.
#include <string>

#include "ocpp/actions.hpp"
#include "ocpp/time.hpp"

namespace ocpp {
namespace {

// Wraps the sampled values in a meterValue array of one element, stamped with ts; the 1.6 and
// 2.0.1 payloads both use this shape.
json meter_value(json sampled, const std::string& timestamp) {
  return json::array({json{{"sampledValue", std::move(sampled)}, {"timestamp", timestamp}}});
}

// Builds the 2.0.1 idToken object from the profile's idTag and idTagType; Authorize and the
// Started event both use it.
json id_token(const CpProfile& p) {
  return json{{"idToken", p.idTag}, {"type", p.idTagType}};
}

// Maps a 1.6 catalogue key to its request body by exact comparison. The body depends only on the
// profile and ts, so repeated calls with one profile send the same values apart from the time
// stamp.
json v16_payload(std::string_view key, const CpProfile& p, const std::string& ts) {
  if (key == "Authorize") return json{{"idTag", p.idTag}};
  if (key == "BootNotification") {
    // The profile's serial fills the charge box, charge point and meter serial fields alike.
    return json{{"chargeBoxSerialNumber", p.serial},
                {"chargePointModel", p.model},
                {"chargePointSerialNumber", p.serial},
                {"chargePointVendor", p.vendor},
                {"firmwareVersion", p.firmware},
                {"meterSerialNumber", p.serial},
                {"meterType", "AC"}};
  }
  if (key == "StartTransaction") {
    return json{{"connectorId", p.connectorId},
                {"idTag", p.idTag},
                {"meterStart", p.meterStart},
                {"timestamp", ts}};
  }
  if (key == "StatusNotification") {
    return json{{"connectorId", p.connectorId},
                {"errorCode", "NoError"},
                {"status", "Available"},
                {"timestamp", ts}};
  }
  if (key == "MeterValues") {
    return json{{"connectorId", p.connectorId},
                {"meterValue", meter_value(sampled_values_v16(p), ts)},
                {"transactionId", p.transactionId}};
  }
  if (key == "StopTransaction") {
    // Unsigned 64-bit sum: wraps rather than overflowing into undefined behaviour.
    const std::uint64_t meter_stop = p.meterStart + p.energyWh;
    // meterStop is the start reading plus the energy delivered: meterStart 1000 and energyWh 2500
    // give 3500. transactionData repeats the samples that MeterValues sends.
    return json{{"idTag", p.idTag},
                {"meterStop", meter_stop},
                {"reason", "Local"},
                {"timestamp", ts},
                {"transactionData", meter_value(sampled_values_v16(p), ts)},
                {"transactionId", p.transactionId}};
  }
  if (key == "DataTransfer") {
    // The station id travels as the data, while messageId and vendorId are fixed texts.
    return json{{"data", p.cpId}, {"messageId", "1"}, {"vendorId", "com.brenwick"}};
  }
  if (key == "FirmwareStatusNotification") return json{{"status", "Installed"}};
  // Heartbeat and every key this version lacks.
  return json::object();
}

// Builds one TransactionEvent body, and any event_type other than Started or Updated takes the
// Ended branch. seqNo is derived from the profile, not from a counter, so Started, Updated and
// Ended built from one profile all carry the same number: a seqNo of 4 gives 5 each time.
json transaction_event(const CpProfile& p, const std::string& ts, std::string_view event_type) {
  // The events carry the profile's base plus one, in 32-bit arithmetic.
  const std::uint32_t seq_no = p.seqNo + 1U;
  // 2.0.1 transaction ids are strings, so the numeric id is written as decimal text: 42 becomes
  // "42".
  json info{{"chargingState", "Charging"}, {"transactionId", std::to_string(p.transactionId)}};
  json out{{"eventType", event_type},
           {"meterValue", meter_value(sampled_values_v201(p), ts)},
           {"seqNo", seq_no},
           {"timestamp", ts}};
  // Only Started names the EVSE and the idToken; the other events identify the transaction through
  // transactionInfo alone.
  if (event_type == "Started") {
    out["evse"] = json{{"connectorId", p.connectorId}, {"id", p.evseId}};
    out["idToken"] = id_token(p);
    out["triggerReason"] = "Authorized";
  } else if (event_type == "Updated") {
    out["triggerReason"] = "MeterValuePeriodic";
  } else {
    // Ended overwrites the Charging state set above and adds a stopped reason.
    info["chargingState"] = "Idle";
    info["stoppedReason"] = "Remote";
    out["triggerReason"] = "RemoteStop";
  }
  out["transactionInfo"] = std::move(info);
  return out;
}

// Builds the 2.0.1 request body for a catalogue key; Heartbeat and unknown keys get the empty
// object.
json v201_payload(std::string_view key, const CpProfile& p, const std::string& ts) {
  if (key == "Authorize") return json{{"idToken", id_token(p)}};
  if (key == "BootNotification") {
    return json{{"chargingStation",
                 {{"firmwareVersion", p.firmware},
                  {"model", p.model},
                  {"serialNumber", p.serial},
                  {"vendorName", p.vendor}}},
                {"reason", "PowerUp"}};
  }
  if (key == "StatusNotification") {
    return json{{"connectorId", p.connectorId},
                {"connectorStatus", "Available"},
                {"evseId", p.evseId},
                {"timestamp", ts}};
  }
  if (key == "MeterValues") {
    return json{{"evseId", p.evseId}, {"meterValue", meter_value(sampled_values_v201(p), ts)}};
  }
  // The catalogue key, not the action, picks the event type, because all three keys share the
  // TransactionEvent action.
  if (key == "TransactionEvent:Started") return transaction_event(p, ts, "Started");
  if (key == "TransactionEvent:Updated") return transaction_event(p, ts, "Updated");
  if (key == "TransactionEvent:Ended") return transaction_event(p, ts, "Ended");
  if (key == "SecurityEventNotification") {
    return json{{"techInfo", "clock synced by simulator"},
                {"timestamp", ts},
                {"type", "SettingSystemTime"}};
  }
  if (key == "DataTransfer") {
    return json{{"data", p.cpId}, {"messageId", "1"}, {"vendorId", "com.brenwick"}};
  }
  return json::object();
}

}  // namespace

// 1.6 sampled values carry a unit and give each reading as decimal text: an energyWh of 2500
// becomes "2500" in Wh.
json sampled_values_v16(const CpProfile& p) {
  auto sv = [](std::string_view measurand, std::string_view unit, std::uint64_t value) {
    return json{{"measurand", measurand}, {"unit", unit}, {"value", std::to_string(value)}};
  };
  return json::array({sv("Energy.Active.Import.Register", "Wh", p.energyWh),
                      sv("Power.Active.Import", "W", p.powerW),
                      sv("Current.Import", "A", p.currentA), sv("Voltage", "V", p.voltage),
                      sv("SoC", "Percent", p.soc)});
}

// 2.0.1 sampled values are JSON numbers without units, and they cover only energy, power and state
// of charge.
json sampled_values_v201(const CpProfile& p) {
  auto sv = [](std::string_view measurand, std::uint64_t value) {
    return json{{"measurand", measurand}, {"value", value}};
  };
  return json::array({sv("Energy.Active.Import.Register", p.energyWh),
                      sv("Power.Active.Import", p.powerW), sv("SoC", p.soc)});
}

json build_cp_call(std::string_view version, std::string_view key, const CpProfile& profile) {
  // One clock reading for every time stamp of the payload.
  const std::string ts = now_rfc3339();
  // Only the exact text "2.0.1" selects the 2.0.1 builders; any other version text gets the 1.6
  // ones.
  return version == "2.0.1" ? v201_payload(key, profile, ts) : v16_payload(key, profile, ts);
}

}  // namespace ocpp
