#pragma once
// What self_check and build_report make of one session.
#include <string>
#include <string_view>
#include <vector>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"

namespace pylonne {

// [{"action":…,"seen":…}, …] over the core actions of `version`.
ocpp::json self_check_items(std::string_view version, const std::vector<std::string>& seen_actions);

// The redacted diagnostic report, indented by two spaces, with no final line break.
std::string report_text(const Session& session, std::string_view note);

}  // namespace pylonne
