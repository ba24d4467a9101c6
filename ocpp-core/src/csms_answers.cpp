#include "ocpp/respond.hpp"
namespace ocpp {
json csms_default_answer(std::string_view, std::string_view, std::uint32_t, std::string_view) {
  return json::object();
}
}  // namespace ocpp
