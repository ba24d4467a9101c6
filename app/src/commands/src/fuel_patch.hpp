#pragma once
#include "ocpp/json.hpp"
#include "ocpp/profile.hpp"

namespace pylonne {

// Overrides the profile fields that `patch` (a JSON object) names with a value
// of the accepted type; everything else in it is ignored.
void apply_fuel_patch(ocpp::CpProfile& profile, const ocpp::json& patch);

}  // namespace pylonne
