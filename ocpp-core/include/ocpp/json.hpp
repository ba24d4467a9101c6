#pragma once
// JSON conventions shared by the whole program: nlohmann's default `json` keeps
// object keys sorted, which is the order every object on the wire and in the
// page's events must have.
#include <string>

#include <nlohmann/json.hpp>

namespace ocpp {

using json = nlohmann::json;

// No white space, non-ASCII written as UTF-8 (not \u-escaped).
// Invalid UTF-8 inside strings is replaced rather than thrown on.
std::string to_compact(const json& value);

// Two-space indentation, a space after each colon, `[]`/`{}` for empty
// containers and no final line break.
std::string to_pretty(const json& value);

}  // namespace ocpp
