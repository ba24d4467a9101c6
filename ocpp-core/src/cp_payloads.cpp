#include "ocpp/actions.hpp"
namespace ocpp {
json build_cp_call(std::string_view, std::string_view, const CpProfile&) {
  return json::object();
}
json sampled_values_v16(const CpProfile&) {
  return json::array();
}
json sampled_values_v201(const CpProfile&) {
  return json::array();
}
}  // namespace ocpp
