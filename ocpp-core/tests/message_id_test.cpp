/*
 * Checks new_message_id, which returns a decimal id: the current Unix time in milliseconds, then a
 * sequence number padded to at least three digits that wraps from 99999 back to 0. The counter is
 * shared by the whole process, so the first test depends on running before any other id is made.
 * The second test has eight threads call the function at once and requires every sequence number
 * to differ.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ocpp/frame.hpp"

namespace ocpp {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Present-day Unix milliseconds have 13 digits; the rest is the sequence number.
struct SplitId {
  std::int64_t ms;
  std::string seq;
};

// 16 to 18 digits means the 13-digit time plus a sequence of 3 to 5 digits.
SplitId split(const std::string& id) {
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) << id;
  EXPECT_GE(id.size(), 16U);
  EXPECT_LE(id.size(), 18U);
  return SplitId{std::stoll(id.substr(0, 13)), id.substr(13)};
}

std::string padded(std::uint64_t seq) {
  std::string s = std::to_string(seq);
  // padded(5) gives "005", while padded(1000) gives "1000" unchanged.
  return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

// Runs first in its own process, so the counter is still at zero.
TEST(MessageId, CountsFromZeroWithThreeDigitsAndWrapsAtOneHundredThousand) {
  const std::int64_t before = now_ms();
  const SplitId first = split(new_message_id());
  const std::int64_t after = now_ms();
  EXPECT_EQ(first.seq, "000");
  EXPECT_GE(first.ms, before);
  EXPECT_LE(first.ms, after);

  // These 99999 calls after the first one take the counter through 99999, so the next id must show
  // "000" again.
  for (std::uint64_t seq = 1; seq < 100000; ++seq) {
    const std::string id = new_message_id();
    if (seq == 5 || seq == 99 || seq == 100 || seq == 1000 || seq == 99999) {
      EXPECT_EQ(split(id).seq, padded(seq)) << id;
    }
  }
  EXPECT_EQ(split(new_message_id()).seq, "000");
  EXPECT_EQ(split(new_message_id()).seq, "001");
}

TEST(MessageId, ConcurrentCallersGetDistinctSequenceNumbers) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kPerThread; ++i)
        ids[static_cast<std::size_t>(t)].push_back(new_message_id());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> seqs;
  for (const auto& list : ids) {
    for (const auto& id : list) seqs.insert(split(id).seq);
  }
  // Only the sequence parts are compared, so 8 × 2000 = 16000 distinct values are needed, since
  // the millisecond prefix cannot separate ids made in the same millisecond.
  EXPECT_EQ(seqs.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace ocpp
