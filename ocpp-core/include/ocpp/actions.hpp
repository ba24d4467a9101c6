#pragma once
// The one-click action catalogue and the payloads that its keys build.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocpp/json.hpp"
#include "ocpp/profile.hpp"

namespace ocpp {

struct ActionSpec {
  std::string key;
  std::string action;
  std::string label;
  std::string group;
  std::optional<std::string> hint;

  bool operator==(const ActionSpec&) const = default;
};

ActionSpec action_spec_new(std::string_view key, std::string_view action, std::string_view group,
                           std::string_view hint);

// Exactly "2.0.1" picks the OCPP 2.0.1 lists; every other text the 1.6 ones.
std::vector<ActionSpec> cp_action_list(std::string_view version);
std::vector<ActionSpec> csms_action_list(std::string_view version);

// Payloads of the calls that each side sends; same version rule as the lists.
json build_cp_call(std::string_view version, std::string_view key, const CpProfile& profile);
json build_csms_call(std::string_view version, std::string_view key, const CpProfile& profile);
json sampled_values_v16(const CpProfile& profile);
json sampled_values_v201(const CpProfile& profile);

}  // namespace ocpp
