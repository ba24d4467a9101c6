#include "ocpp/actions.hpp"
namespace ocpp {
ActionSpec action_spec_new(std::string_view key, std::string_view action, std::string_view group,
                           std::string_view hint) {
  return ActionSpec{std::string(key), std::string(action), std::string(action), std::string(group),
                    std::string(hint)};
}
std::vector<ActionSpec> cp_action_list(std::string_view) {
  return {};
}
std::vector<ActionSpec> csms_action_list(std::string_view) {
  return {};
}
}  // namespace ocpp
