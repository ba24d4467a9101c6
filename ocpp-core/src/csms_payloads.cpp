#include "ocpp/actions.hpp"
namespace ocpp {
json build_csms_call(std::string_view, std::string_view, const CpProfile&) {
  return json::object();
}
}  // namespace ocpp
