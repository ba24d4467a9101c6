#include "ocpp/json.hpp"

namespace ocpp {

// `replace` keeps a writer from throwing on text that is not valid UTF-8: such
// bytes become U+FFFD instead.
std::string to_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string to_pretty(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace ocpp
