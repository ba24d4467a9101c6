// The report written record by record, on several threads for a long log,
// against the whole log parsed, redacted and written as one value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/redact.hpp"
#include "commands/report.hpp"
#include "ocpp/frame.hpp"

namespace pylonne {
namespace {

using ocpp::json;

// The report as it was first written: one value tree for the whole log.
std::string whole_tree_report(const ReportSource& source, std::string_view note) {
  // Concatenates the source's record texts between brackets and parses them as one JSON array, so
  // the pieces must carry the separators that make it valid.
  std::string joined = "[";
  source.frames.for_each_piece([&](std::string_view piece) { joined += piece; });
  joined += ']';
  auto frames = json::array();
  std::size_t call_errors = 0;
  for (const auto& record : json::parse(joined)) {
    // Each record is redacted on its own, while the CALLERROR count reads the unredacted value.
    frames.push_back(redact_value(record));
    const auto type = record.find("frameType");
    // Only a frameType equal to CALLERROR's number adds to the count; records without a frameType,
    // such as sys notes, are skipped.
    if (type != record.end() && *type == static_cast<std::uint8_t>(ocpp::MessageType::CALLERROR)) {
      ++call_errors;
    }
  }
  const SessionInfo& info = source.info;
  const json report = {
      {"tool", "Brenwick Pylonne"},
      {"version", "0.1.7"},
      {"session",
       {{"mode", info.mode}, {"protocol", info.version}, {"cpId", info.cpId}, {"port", info.port}}},
      {"note", note},
      {"frames", std::move(frames)},
      {"hint", call_errors == 0
                   ? std::string("未观察到 CALLERROR")
                   : "观察到 " + std::to_string(call_errors) + " 条 CALLERROR，优先检查首条错误码"},
  };
  // The reference pretty-prints the whole tree at once; report_text must produce the same bytes.
  return ocpp::to_pretty(report);
}

// Every record shares one timestamp, so only the shape picked by seq varies.
FrameRecord record(std::uint64_t seq, std::string dir, std::optional<std::uint8_t> type) {
  FrameRecord r;
  r.seq = seq;
  r.ts = "2026-01-02T03:04:05.500+00:00";
  r.dir = std::move(dir);
  r.frameType = type;
  return r;
}

// Records of every shape a report must get right; `seq` picks one.
FrameRecord awkward_record(std::uint64_t seq) {
  // seq % 7 cycles through seven shapes, so seq 1 to 7 covers each once, with case 0 reached at
  // seq 7.
  switch (seq % 7) {
    case 0: {
      auto r = record(seq, "sys", std::nullopt);
      r.note = "已连接 ws://127.0.0.1:9000/ocpp?token=abc 然后 https://a/b?c=d\n第二行\t\"引号\"";
      return r;
    }
    case 1: {
      auto r = record(seq, "in", 2);
      r.id = "m-" + std::to_string(seq);
      r.action = "BootNotification";
      r.payload = json::parse(R"({"chargeBoxIdentity":"充电桩编号五","Password":"p",
          "meta":{"list":[{"idTag":"0E7F3A9B6C"},{"idTag":"abc"},{"idTag":7},[[],{}]],
                  "accessToken":{"nested":["deep"]},"url":"wss://csms.example/ocpp?key=1"}})");
      return r;
    }
    case 2: {
      auto r = record(seq, "out", 3);
      r.id = "m-" + std::to_string(seq - 1);
      // The answer refers to the previous seq's call id. Its payload tests escaping of line
      // breaks, control characters, backslash and an empty key. It also covers number edge cases:
      // negative zero, the largest unsigned 64-bit value and 1e300.
      r.payload = json{{"line\nbreak key", "a\r\nb"},
                       {"", "\x01\x1f\x7f\\"},
                       {"键", "值"},
                       {"numbers", {-1, 0, 1.5, 1e300, -0.0, 18446744073709551615U, 0.1}},
                       {"flags", {true, false, nullptr}}};
      return r;
    }
    case 3: {
      auto r = record(seq, "in", 4);
      r.id = "m-" + std::to_string(seq);
      r.payload = json::object();
      r.error = json{{"code", "NotImplemented"}, {"description", "不支持"}};
      return r;
    }
    case 4: {
      auto r = record(seq, "sys", std::nullopt);
      r.note = "bad \xC3\x28 byte and a cut \xE4\xB8";  // replaced when logged
      return r;
    }
    case 5: {
      auto r = record(seq, "out", 4);
      r.id = "m-" + std::to_string(seq);
      r.payload = json::array();
      r.error = json{{"code", "FormationViolation"}, {"description", ""}, {"details", {}}};
      return r;
    }
    default: {
      auto r = record(seq, "in", 2);
      r.id = "m-" + std::to_string(seq);
      r.action = "Heartbeat";
      r.payload = json::object();
      return r;
    }
  }
}

struct WriterCase {
  std::string name;
  std::size_t records;  // awkward records 1..n
  std::string note;
};

std::ostream& operator<<(std::ostream& os, const WriterCase& c) {
  return os << c.name;
}

// The first difference, not two texts of megabytes.
void expect_same_text(const std::string& written, const std::string& expected) {
  // std::mismatch over both ranges stops at the first differing byte, or at the end of the shorter
  // text.
  const auto diff = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(diff.first - written.begin());
  // Shows a 400-byte window starting 200 bytes before the difference: a difference at byte 1000
  // compares bytes 800 to 1199, and one below 200 starts at byte 0.
  const std::size_t from = at < 200 ? 0 : at - 200;
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_EQ(written.substr(from, 400), expected.substr(from, 400))
      << "first difference at byte " << at;
}

class ReportWriter : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ReportWriter, WritesWhatTheWholeTreeWrites) {
  const auto& c = GetParam();
  Session s;
  s.info.mode = "csms";
  s.info.version = "2.0.1";
  // Quotes and CJK characters in cpId make the session block need escaping too.
  s.info.cpId = "CP-\"站\"";
  s.info.port = 9000;
  for (std::uint64_t seq = 1; seq <= c.records; ++seq) s.frames.push_back(awkward_record(seq));

  const ReportSource source = report_source(s);
  // report_source keeps exactly one record per logged frame.
  ASSERT_EQ(source.records.size(), c.records);
  const std::string expected = whole_tree_report(source, c.note);
  expect_same_text(report_text(source, c.note), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, ReportWriter,
    ::testing::Values(WriterCase{"EmptyLog", 0, ""}, WriterCase{"OneRecord", 1, "一条记录"},
                      WriterCase{"EveryShapeOnce", 7, "备注：password=x https://a/b?c"},
                      WriterCase{"InvalidUtf8InTheNote", 7,
                                 "多行\n备注 \xFF\xFE 和截断的 \xE4\xB8"},
                      WriterCase{"JustBelowTwoThreads", 1999, "note"},
                      // Runs of unequal length on every thread the machine allows.
                      WriterCase{"SeveralThreads", 4999, "note"},
                      WriterCase{"AsManyThreadsAsItTakes", 9001, ""}),
    [](const auto& test) { return test.param.name; });

// A report may be written long after its source was taken: the source keeps
// the texts it points to while the log goes on or is cleared.
TEST(ReportWriterSource, OutlivesTheLogsLaterChanges) {
  Session s;
  for (std::uint64_t seq = 1; seq <= 3000; ++seq) s.frames.push_back(awkward_record(seq));
  // The source is taken after 3000 records and the reference is written from it at once; later
  // appends, the clear and the session reset must leave what it renders unchanged.
  const ReportSource source = report_source(s);
  const std::string before = whole_tree_report(source, "");
  for (std::uint64_t seq = 3001; seq <= 6000; ++seq) s.frames.push_back(awkward_record(seq));
  s.frames.clear();
  s.frames.push_back(awkward_record(1));
  s = Session();
  EXPECT_EQ(report_text(source, ""), before);
}

}  // namespace
}  // namespace pylonne
