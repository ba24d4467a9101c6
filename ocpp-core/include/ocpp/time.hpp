#pragma once
#include <chrono>
#include <string>

namespace ocpp {

// RFC 3339 UTC with the offset written "+00:00", to the millisecond: the
// fraction is cut (not rounded) to three digits and left out when they are
// zero. OCPP 2.0.1 allows no more than three decimal places, and stations that
// parse a fixed millisecond form reject more. The log's time stamps take the
// same form, so a record's time reads like the stamps inside its payload.
std::string rfc3339(std::chrono::system_clock::time_point tp);

// rfc3339() of the current time.
std::string now_rfc3339();

}  // namespace ocpp
