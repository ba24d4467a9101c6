#pragma once
#include <chrono>
#include <string>

namespace ocpp {

// RFC 3339 UTC with the offset written "+00:00"; the fraction is left out when
// zero, else written with 3, 6 or 9 digits, the fewest that hold it exactly.
std::string rfc3339(std::chrono::system_clock::time_point tp);

// rfc3339() of the current time.
std::string now_rfc3339();

}  // namespace ocpp
