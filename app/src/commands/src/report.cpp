// self_check and build_report.
#include "commands/report.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>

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

bool is_call_error(const ocpp::json& record) {
  const auto type = record.find("frameType");
  return type != record.end() && *type == static_cast<std::uint8_t>(ocpp::MessageType::CALLERROR);
}

// A long log is written by several threads, each taking a run of records; a
// short one only by the caller, as starting a thread would cost more than it
// saves.
constexpr std::size_t kRecordsPerThread = 1000;
constexpr std::size_t kMostThreads = 8;

std::size_t thread_count(std::size_t records) {
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(records / kRecordsPerThread, 1, std::min(cores, kMostThreads));
}

// A record is an element of the report's "frames", two levels deep. The
// writer escapes line breaks inside strings, so every line break in a record's
// own indented text is one of its layout: indenting each line by two more
// levels gives the record as the writer of the whole report would put it.
constexpr std::string_view kElementIndent = "    ";

void append_indented(std::string& out, std::string_view text) {
  out += kElementIndent;
  for (std::size_t line = 0;;) {
    const auto end = text.find('\n', line);
    if (end == std::string_view::npos) {
      out += text.substr(line);
      return;
    }
    out += text.substr(line, end + 1 - line);
    out += kElementIndent;
    line = end + 1;
  }
}

// What one thread makes of its run of records.
struct Share {
  std::string text;  // the redacted records as elements of "frames", joined by ",\n"
  std::size_t call_errors = 0;
  std::exception_ptr error;
};

void write_share(std::span<const std::string_view> records, Share& share) {
  try {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ocpp::json record = ocpp::json::parse(records[i]);
      if (is_call_error(record)) ++share.call_errors;
      if (i > 0) share.text += ",\n";
      append_indented(share.text, ocpp::to_pretty(redact_value(record)));
    }
  } catch (...) {
    share.error = std::current_exception();
  }
}

// The records cut into runs of about equal length, in order, one per thread.
std::vector<Share> write_records(std::span<const std::string_view> records) {
  const std::size_t threads = thread_count(records.size());
  std::vector<Share> shares(threads);
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    const auto start = [&](std::size_t i) { return records.size() * i / threads; };
    const auto run = [&](std::size_t i) {
      return records.subspan(start(i), start(i + 1) - start(i));
    };
    for (std::size_t i = 1; i < threads; ++i) {
      helpers.emplace_back(write_share, run(i), std::ref(shares[i]));
    }
    write_share(run(0), shares[0]);
  }
  for (const Share& share : shares) {
    if (share.error) std::rethrow_exception(share.error);
  }
  return shares;
}

// "frames" is the first of the report's keys, so the report written with an
// empty "frames" starts with it; the records' array takes its place.
constexpr std::string_view kHeadWithNoFrames = "{\n  \"frames\": []";

std::string join_report(std::string_view outline, std::vector<Share>& shares) {
  constexpr std::string_view kOpen = "{\n  \"frames\": [\n";
  constexpr std::string_view kBetween = ",\n";
  constexpr std::string_view kClose = "\n  ]";
  const std::string_view rest = outline.substr(kHeadWithNoFrames.size());
  std::size_t size = kOpen.size() + kClose.size() + rest.size();
  for (const Share& share : shares) size += share.text.size() + kBetween.size();
  std::string text;
  text.reserve(size);
  text += kOpen;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    if (i > 0) text += kBetween;
    text += shares[i].text;
    shares[i].text = std::string();  // a long log's pieces need not outlive their copy
  }
  text += kClose;
  text += rest;
  return text;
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
  ReportSource source{session.info, session.frames.texts(), {}};
  source.records.reserve(source.frames.count());
  for (std::size_t i = 0; i < source.frames.count(); ++i) {
    source.records.push_back(session.frames.text(i));
  }
  return source;
}

std::string report_text(const ReportSource& source, std::string_view note) {
  std::vector<Share> shares = write_records(source.records);
  std::size_t call_errors = 0;
  for (const Share& share : shares) call_errors += share.call_errors;

  const SessionInfo& info = source.info;
  const ocpp::json report = {
      {"tool", kToolName},
      {"version", PYLONNE_VERSION},
      {"session",
       {{"mode", info.mode}, {"protocol", info.version}, {"cpId", info.cpId}, {"port", info.port}}},
      {"note", note},
      {"frames", ocpp::json::array()},
      {"hint", callerror_hint(call_errors)},
  };
  const std::string outline = ocpp::to_pretty(report);
  if (!outline.starts_with(kHeadWithNoFrames)) {
    throw std::logic_error("report: \"frames\" is not written first");
  }
  if (source.records.empty()) return outline;
  return join_report(outline, shares);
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
