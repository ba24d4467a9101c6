// self_check and build_report.
#include "commands/report.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <span>

#include "bodies.hpp"
#include "commands/args.hpp"
#include "commands/redact.hpp"
#include "ocpp/frame.hpp"
#include "state/events.hpp"

namespace pylonne {
namespace {

constexpr std::string_view kToolName = "Brenwick Pylonne";

constexpr std::array<std::string_view, 7> kSteps16 = {
    "BootNotification", "Heartbeat",   "StatusNotification", "Authorize",
    "StartTransaction", "MeterValues", "StopTransaction"};
constexpr std::array<std::string_view, 6> kSteps201 = {"BootNotification",   "Heartbeat",
                                                       "StatusNotification", "Authorize",
                                                       "TransactionEvent",   "MeterValues"};

std::string callerror_hint(std::size_t count) {
  if (count == 0) return "未观察到 CALLERROR";
  return "观察到 " + std::to_string(count) + " 条 CALLERROR，优先检查首条错误码";
}

}  // namespace

ocpp::json self_check_items(std::string_view version, const std::vector<std::string>& seen) {
  const std::span<const std::string_view> steps =
      version == "1.6" ? std::span<const std::string_view>(kSteps16)
                       : std::span<const std::string_view>(kSteps201);
  auto items = ocpp::json::array();
  for (const auto step : steps) {
    const bool was_seen = std::find(seen.begin(), seen.end(), step) != seen.end();
    items.push_back({{"action", step}, {"seen", was_seen}});
  }
  return items;
}

ReportSource report_source(const Session& session) {
  return {session.info, session.frames.texts()};
}

std::string report_text(const ReportSource& source, std::string_view note) {
  std::string joined;
  joined.reserve(source.frames.bytes() + 2);
  joined += '[';
  source.frames.for_each_piece([&](std::string_view piece) { joined += piece; });
  joined += ']';
  const ocpp::json records = ocpp::json::parse(joined);
  joined = std::string();  // a long log's text need not outlive its parse

  auto frames = ocpp::json::array();
  std::size_t call_errors = 0;
  for (const auto& record : records) {
    frames.push_back(redact_value(record));
    const auto type = record.find("frameType");
    if (type != record.end() && *type == static_cast<std::uint8_t>(ocpp::MessageType::CALLERROR)) {
      ++call_errors;
    }
  }
  const SessionInfo& info = source.info;
  const ocpp::json report = {
      {"tool", kToolName},
      {"version", PYLONNE_VERSION},
      {"session",
       {{"mode", info.mode}, {"protocol", info.version}, {"cpId", info.cpId}, {"port", info.port}}},
      {"note", note},
      {"frames", std::move(frames)},
      {"hint", callerror_hint(call_errors)},
  };
  return ocpp::to_pretty(report);
}

namespace cmd {

CommandReply self_check(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("self_check", args);
  const auto id = in.text("id");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  ocpp::json items;
  {
    std::lock_guard lock(state.sessions_mutex);
    const Session* session = find_session_mut(state.sessions, *id);
    if (!session) return fail(kNoSuchSession);
    items = self_check_items(session->info.version, session->seenActions);
  }
  return ok(ocpp::to_compact(items));
}

CommandReply build_report(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("build_report", args);
  const auto id = in.text("id");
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
  return ok(ocpp::to_compact(ocpp::json(report_text(*source, *note))));
}

}  // namespace cmd
}  // namespace pylonne
