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

// What a report reads of a session. Taking it only shares the log's blocks and
// notes where each record's text lies in them, so the sessions lock is held for
// a moment however long the log is; the records are parsed afterwards, without
// the lock, while the sessions go on.
struct ReportSource {
  SessionInfo info;
  // Keeps the blocks that `records` point into.
  FrameTexts frames;
  // Each record's text, in the order of the log: a report writes its records
  // apart from one another, several at once.
  std::vector<std::string_view> records;
};
ReportSource report_source(const Session& session);

// The redacted diagnostic report, indented by two spaces, with no final line break.
std::string report_text(const ReportSource& source, std::string_view note);

}  // namespace pylonne
