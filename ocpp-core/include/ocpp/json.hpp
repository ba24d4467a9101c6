#pragma once
// JSON conventions shared by the whole program: nlohmann's default `json` keeps
// object keys sorted, which is the order every object on the wire and in the
// page's events must have.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ocpp {

using json = nlohmann::json;

// No white space, non-ASCII written as UTF-8 (not \u-escaped).
// Invalid UTF-8 inside strings is replaced rather than thrown on.
std::string to_compact(const json& value);

// to_compact(json(text)), byte for byte, without copying the text into a value
// first; cheaper for a text of megabytes.
std::string to_compact_string(std::string_view text);

// Two-space indentation, a space after each colon, `[]`/`{}` for empty
// containers and no final line break.
std::string to_pretty(const json& value);

}  // namespace ocpp
