// The report's text, written record by record: a long log on several threads.
#include "commands/report.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <thread>

#include "commands/redact.hpp"
#include "ocpp/frame.hpp"

namespace pylonne {
namespace {

constexpr std::string_view kToolName = "Brenwick Pylonne";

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
    // Indented, a record takes about twice its compact text. Room that is never written costs only address space, so
    // the share is given enough not to move while it grows.
    std::size_t bytes = 0;
    for (const std::string_view record : records) bytes += record.size();
    share.text.reserve(3 * bytes);
    std::string element;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ocpp::json record = ocpp::json::parse(records[i]);
      if (is_call_error(record)) ++share.call_errors;
      element.clear();
      if (i > 0) element += ",\n";
      append_indented(element, ocpp::to_pretty(redact_value(record)));
      share.text += element;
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
  constexpr std::string_view open = "{\n  \"frames\": [\n";
  constexpr std::string_view between = ",\n";
  constexpr std::string_view close = "\n  ]";
  const std::string_view rest = outline.substr(kHeadWithNoFrames.size());

  std::size_t size = open.size() + close.size() + rest.size();
  for (const Share& share : shares) size += between.size() + share.text.size();
  std::string text;
  text.reserve(size);
  text += open;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    if (i > 0) text += between;
    text += shares[i].text;
    shares[i].text = std::string();  // a long log's pieces need not outlive their copy
  }
  text += close;
  text += rest;
  return text;
}

std::string write_report(const ReportSource& source, std::string_view note) {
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

}  // namespace

std::string report_text(const ReportSource& source, std::string_view note) {
  return write_report(source, note);
}

}  // namespace pylonne
