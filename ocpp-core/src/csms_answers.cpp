// The local CSMS's CALLRESULT payloads: accept whatever the station asks.
#include "ocpp/respond.hpp"

namespace ocpp {
namespace {

// Wraps an Accepted status in the object named by field: "idTagInfo" gives
// {"idTagInfo":{"status":"Accepted"}}.
json accepted_info(const char* field) {
  return json{{field, {{"status", "Accepted"}}}};
}

json boot_accepted(std::string_view now) {
  return json{{"currentTime", now}, {"interval", 300}, {"status", "Accepted"}};
}

}  // namespace

// BootNotification, Heartbeat and DataTransfer get the same answer in both versions. After those,
// only the exact text "1.6" gets the 1.6 answers, and StartTransaction echoes tx as the new
// transaction id.
json csms_default_answer(std::string_view version, std::string_view action, std::uint32_t tx,
                         std::string_view now) {
  if (action == "BootNotification") return boot_accepted(now);
  if (action == "Heartbeat") return json{{"currentTime", now}};
  if (action == "DataTransfer") return json{{"status", "Accepted"}};
  if (version == "1.6") {
    if (action == "Authorize" || action == "StopTransaction") return accepted_info("idTagInfo");
    if (action == "StartTransaction") {
      json out = accepted_info("idTagInfo");
      out["transactionId"] = tx;
      return out;
    }
  } else if (action == "Authorize" || action == "TransactionEvent") {
    return accepted_info("idTokenInfo");
  }
  return json::object();
}

}  // namespace ocpp
