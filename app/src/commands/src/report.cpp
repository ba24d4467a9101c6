// self_check and build_report.
#include "commands/report.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <span>

#include "bodies.hpp"
#include "commands/args.hpp"
#include "state/events.hpp"

namespace pylonne {
namespace {

// The expected actions per protocol: seven for 1.6, ending in Start/StopTransaction, and six for
// 2.0.1, where TransactionEvent takes their place.
constexpr std::array<std::string_view, 7> kSteps16 = {
    "BootNotification", "Heartbeat",   "StatusNotification", "Authorize",
    "StartTransaction", "MeterValues", "StopTransaction"};
constexpr std::array<std::string_view, 6> kSteps201 = {"BootNotification",   "Heartbeat",
                                                       "StatusNotification", "Authorize",
                                                       "TransactionEvent",   "MeterValues"};

}  // namespace

ocpp::json self_check_items(std::string_view version, const std::vector<std::string>& seen) {
  // Only the exact text "1.6" picks the 1.6 list; any other version string, empty included, gets
  // the 2.0.1 list.
  const std::span<const std::string_view> steps =
      version == "1.6" ? std::span<const std::string_view>(kSteps16)
                       : std::span<const std::string_view>(kSteps201);
  auto items = ocpp::json::array();
  for (const auto step : steps) {
    // A linear search per step; an action seen several times counts the same as once.
    const bool was_seen = std::find(seen.begin(), seen.end(), step) != seen.end();
    items.push_back({{"action", step}, {"seen", was_seen}});
  }
  return items;
}

ReportSource report_source(const Session& session) {
  // The caller must hold sessions_mutex: the count comes from the shared snapshot, while each text
  // is read through the live session's log by index.
  ReportSource source{session.info, session.frames.texts(), {}};
  source.records.reserve(source.frames.count());
  for (std::size_t i = 0; i < source.frames.count(); ++i) {
    source.records.push_back(session.frames.text(i));
  }
  return source;
}

namespace cmd {

CommandReply self_check(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("self_check", args);
  const auto id = in.text("id");
  // A missing or non-string id fails before the state is reached.
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  ocpp::json items;
  {
    std::lock_guard lock(state.sessions_mutex);
    const Session* session = find_session_mut(state.sessions, *id);
    if (!session) return fail(kNoSuchSession);
    // seenActions and the version are read while the lock is held. Only the finished items are
    // serialized after the block, outside the lock.
    items = self_check_items(session->info.version, session->seenActions);
  }
  return ok(ocpp::to_compact(items));
}

CommandReply build_report(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("build_report", args);
  const auto id = in.text("id");
  // Both keys are required, and an empty note is accepted. If id is bad, the note read is skipped
  // and the error names id.
  const auto note = in.text("note");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  std::optional<ReportSource> source;
  {
    // The log at one moment; records logged from here on are not in the report.
    std::lock_guard lock(state.sessions_mutex);
    const Session* session = find_session_mut(state.sessions, *id);
    if (!session) return fail(kNoSuchSession);
    source = report_source(*session);
  }
  // Megabytes for a long log: written into JSON only where it must be.
  return CommandReply{true, report_text(*source, *note), true};
}

}  // namespace cmd
}  // namespace pylonne
