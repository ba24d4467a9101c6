// The log keeps records as their texts: what goes in comes back, the joined
// texts are the array written as a value, and texts taken earlier never move.
#include "state/frame_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pylonne {
namespace {

using ocpp::json;

FrameRecord make(std::uint64_t seq, std::string dir) {
  FrameRecord r;
  r.seq = seq;
  r.ts = "2026-01-02T03:04:05.123+00:00";
  r.dir = std::move(dir);
  return r;
}

std::vector<FrameRecord> make_kinds_of_records() {
  std::vector<FrameRecord> out;
  auto note = make(1, "sys");
  note.note = "连接中断: \"x\"\n\t\u0001";
  out.push_back(note);

  auto call = make(2, "in");
  call.frameType = 2;
  call.id = "1765600000000123";
  call.action = "MeterValues";
  call.payload = json::parse(
      R"({"z":[1,-2,2.5,1e300,0.1,null,true,false,18446744073709551615,-9223372036854775808],)"
      R"("a":{"y":"é中","x":"\u0000\u001f"},"":{}})");
  out.push_back(call);

  auto error = make(18446744073709551615ULL, "out");
  error.frameType = 4;
  error.id = "";
  error.payload = json::array();
  error.error = json{{"description", "不支持"}, {"code", "NotImplemented"}};
  error.note = "reset";
  out.push_back(error);

  // Larger than a block on its own.
  auto big = make(4, "in");
  big.frameType = 3;
  big.id = "big";
  big.payload = json{{"data", std::string(200 * 1024, 'x')}};
  out.push_back(big);
  return out;
}

const std::vector<FrameRecord>& kinds_of_records() {
  static const std::vector<FrameRecord> kinds = make_kinds_of_records();
  return kinds;
}

void expect_same(const FrameRecord& got, const FrameRecord& want) {
  EXPECT_EQ(got.seq, want.seq);
  EXPECT_EQ(got.ts, want.ts);
  EXPECT_EQ(got.dir, want.dir);
  EXPECT_EQ(got.frameType, want.frameType);
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.action, want.action);
  EXPECT_EQ(got.payload, want.payload);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.note, want.note);
}

std::string joined(const FrameTexts& texts) {
  std::string out;
  texts.for_each_piece([&](std::string_view piece) { out += piece; });
  EXPECT_EQ(out.size(), texts.bytes());
  return out;
}

std::string array_written_as_a_value(const std::vector<FrameRecord>& records) {
  json array = json::array();
  for (const auto& r : records) array.push_back(frame_to_json(r));
  return ocpp::to_compact(array);
}

TEST(FrameLog, RecordsComeBackAsTheyWentIn) {
  const auto records = kinds_of_records();
  FrameLog log;
  for (const auto& r : records) log.push_back(r);
  ASSERT_EQ(log.size(), records.size());
  std::size_t i = 0;
  for (const FrameRecord& got : log) {
    SCOPED_TRACE(i);
    expect_same(got, records[i]);
    EXPECT_EQ(log.text(i), ocpp::to_compact(frame_to_json(records[i])));
    ++i;
  }
  expect_same(log.back(), records.back());
}

TEST(FrameLog, JoinedTextsAreTheArrayWrittenAsAValue) {
  std::vector<FrameRecord> records;
  FrameLog log;
  EXPECT_EQ("[" + joined(log.texts()) + "]", "[]");
  // Enough records for many blocks, with large ones between them.
  for (int round = 0; round < 400; ++round) {
    for (const auto& r : kinds_of_records()) {
      if (r.id == "big" && round % 50 != 0) continue;
      records.push_back(r);
      log.push_back(r);
    }
  }
  const FrameTexts texts = log.texts();
  EXPECT_EQ(texts.count(), records.size());
  EXPECT_EQ("[" + joined(texts) + "]", array_written_as_a_value(records));
}

TEST(FrameLog, TextsTakenStayAsTheyWereWhileTheLogGrowsOrIsCleared) {
  FrameLog log;
  std::vector<FrameRecord> records;
  for (int i = 0; i < 1000; ++i) {
    records.push_back(kinds_of_records()[i % 3]);
    log.push_back(records.back());
  }
  const FrameTexts taken = log.texts();
  const std::string before = joined(taken);
  for (int i = 0; i < 1000; ++i) log.push_back(kinds_of_records()[1]);
  EXPECT_EQ(joined(taken), before);
  log.clear();
  EXPECT_TRUE(log.empty());
  log.push_back(kinds_of_records()[0]);
  EXPECT_EQ(joined(taken), before);
  EXPECT_EQ("[" + before + "]", array_written_as_a_value(records));
  // After a clear the first record has no comma in front of it.
  EXPECT_EQ("[" + joined(log.texts()) + "]", array_written_as_a_value({kinds_of_records()[0]}));
}

TEST(FrameLog, ACopyIsIndependent) {
  FrameLog log{kinds_of_records()[0], kinds_of_records()[1]};
  FrameLog copy = log;
  log.push_back(kinds_of_records()[2]);
  copy.push_back(kinds_of_records()[3]);
  ASSERT_EQ(log.size(), 3u);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(log.back().id, "");
  EXPECT_EQ(copy.back().id, "big");
  EXPECT_EQ(log.text(1), copy.text(1));
  copy = FrameLog{};
  EXPECT_EQ(log.size(), 3u);
}

// A list sealed at a seq is made of the records logged before it that the log
// still holds: the first ones, cut at a record's end even inside a block.
TEST(FrameLog, TextsBeforeASeqAreTheFirstRecords) {
  // Seqs 10, 20, ... with a record larger than a block every 100th, so the
  // records span several blocks.
  FrameLog log;
  std::vector<FrameRecord> records;
  for (std::uint64_t i = 1; i <= 400; ++i) {
    FrameRecord r = kinds_of_records()[i % 100 == 0 ? 3 : i % 3];
    r.seq = 10 * i;
    records.push_back(r);
    log.push_back(r);
  }
  const auto first = [&](std::size_t n) {
    return array_written_as_a_value({records.begin(), records.begin() + static_cast<long>(n)});
  };
  const struct {
    std::uint64_t before;
    std::size_t count;
  } cases[] = {{0, 0},     {10, 0},     {11, 1},     {20, 1},     {21, 2},
               {995, 99},  {1000, 99},  {1001, 100}, {1010, 100}, {2001, 200},
               {3999, 399}, {4000, 399}, {4001, 400}, {~0ULL, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const FrameTexts texts = log.texts_before(c.before);
    EXPECT_EQ(texts.count(), c.count);
    EXPECT_EQ(texts.last_seq(), c.count == 0 ? std::nullopt : std::optional(10 * c.count));
    EXPECT_EQ("[" + joined(texts) + "]", first(c.count));
  }
  EXPECT_EQ(log.texts().last_seq(), 4000u);

  // After a clear only the records logged since are there to take.
  log.clear();
  EXPECT_EQ(log.texts_before(~0ULL).count(), 0u);
  FrameRecord later = kinds_of_records()[0];
  later.seq = 5000;
  log.push_back(later);
  EXPECT_EQ(log.texts_before(4001).count(), 0u);
  EXPECT_EQ(log.texts_before(5001).count(), 1u);
  EXPECT_EQ("[" + joined(log.texts_before(5001)) + "]", array_written_as_a_value({later}));
}

// What a later list of the same log adds to an earlier one: the records
// after the earlier's, wherever the earlier ended in a block; nothing from
// another log, or from the same log once it has been cleared.
TEST(FrameLog, AListAfterAnEarlierOneIsTheRecordsItAdds) {
  FrameLog log;
  std::vector<FrameRecord> records;
  auto add = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // A record larger than a block now and then, so lists end in all kinds of places.
      FrameRecord r = kinds_of_records()[records.size() % 50 == 7 ? 3 : records.size() % 3];
      r.seq = records.size() + 1;
      records.push_back(r);
      log.push_back(r);
    }
  };
  const auto from = [&](std::size_t first, std::size_t end) {
    return array_written_as_a_value(
        {records.begin() + static_cast<long>(first), records.begin() + static_cast<long>(end)});
  };
  add(1);
  FrameTexts earlier = log.texts();
  for (std::size_t grow : {1, 0, 5, 6, 1, 40, 3, 200}) {
    SCOPED_TRACE(records.size());
    add(grow);
    const FrameTexts later = log.texts();
    const auto added = later.after(earlier.mark());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->count(), grow);
    EXPECT_EQ("[" + joined(*added) + "]", from(records.size() - grow, records.size()));
    EXPECT_EQ(added->last_seq(), grow == 0 ? std::nullopt : later.last_seq());
    earlier = later;
  }
  // A list sealed before the latest records continues an earlier list too.
  add(3);
  const auto sealed = log.texts_before(records.back().seq).after(earlier.mark());
  ASSERT_TRUE(sealed);
  EXPECT_EQ("[" + joined(*sealed) + "]", from(records.size() - 3, records.size() - 1));

  FrameLog other{kinds_of_records()[0], kinds_of_records()[1]};
  EXPECT_FALSE(other.texts().after(earlier.mark()));
  EXPECT_FALSE(FrameTexts{}.after(earlier.mark()));
  EXPECT_FALSE(log.texts().after(FrameTexts{}.mark()));
  // Cleared and grown past the earlier list's length: still not its continuation,
  // whether or not the earlier texts are still held.
  log.clear();
  add(400);
  EXPECT_FALSE(log.texts().after(earlier.mark()));
  const FrameTexts::Mark mark = log.texts().mark();
  log.clear();
  add(10);
  EXPECT_FALSE(log.texts().after(mark));
}

}  // namespace
}  // namespace pylonne
