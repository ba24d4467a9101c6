#pragma once
// Masks credentials, secrets, certificates, signatures, identity tags and URL
// queries in a JSON value before it leaves the program in a report.
#include "ocpp/json.hpp"

namespace pylonne {

// A redacted copy; the input is left as it is.
ocpp::json redact_value(const ocpp::json& value);

}  // namespace pylonne
