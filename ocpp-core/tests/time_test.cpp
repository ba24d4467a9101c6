/*
 * Checks rfc3339 and now_rfc3339 against fixed instants. Fractions are cut to whole milliseconds
 * towards the past and left out entirely when they are zero, and the offset is always written as
 * +00:00. Cases cover the epoch, leap days, the last instant of a day and of a year, and instants
 * before 1970.
 */
#include "ocpp/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

namespace ocpp {
namespace {

struct TimeCase {
  std::int64_t seconds;
  std::int64_t nanos;
  const char* expected;
};

// Builds an instant from whole seconds plus nanoseconds. `ns` may be negative: at(0, -1) is one
// nanosecond before the epoch.
std::chrono::system_clock::time_point at(std::int64_t s, std::int64_t ns) {
  return std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds{s} + std::chrono::nanoseconds{ns})};
}

// Example: 1700000000 s plus 123456789 ns is 22:13:20.123456789, written as ".123". The ".456789"
// is dropped, not rounded up to ".124".
TEST(Rfc3339, WritesMillisecondsCutNotRounded) {
  const TimeCase cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {1700000000, 0, "2023-11-14T22:13:20+00:00"},
      {1700000000, 500'000'000, "2023-11-14T22:13:20.500+00:00"},
      {1700000000, 1'000'000, "2023-11-14T22:13:20.001+00:00"},
      {1700000000, 123'000'000, "2023-11-14T22:13:20.123+00:00"},
      {1709251199, 10'000'000, "2024-02-29T23:59:59.010+00:00"},
      // Finer parts are cut: below a millisecond nothing is written at all.
      {1700000000, 123'456'000, "2023-11-14T22:13:20.123+00:00"},
      {1700000000, 123'456'789, "2023-11-14T22:13:20.123+00:00"},
      {1700000000, 999'999'999, "2023-11-14T22:13:20.999+00:00"},
      {1700000000, 1'999'999, "2023-11-14T22:13:20.001+00:00"},
      {1700000000, 500'000, "2023-11-14T22:13:20+00:00"},
      {1700000000, 999'999, "2023-11-14T22:13:20+00:00"},
      {1700000000, 1, "2023-11-14T22:13:20+00:00"},
      // The last instant of a day and of a year stay in them.
      {1700006399, 999'999'999, "2023-11-14T23:59:59.999+00:00"},
      {4102444799, 999'500'000, "2099-12-31T23:59:59.999+00:00"},
      // Before 1970 the cut still goes towards the past.
      {-1, 999'999'999, "1969-12-31T23:59:59.999+00:00"},
      {0, -1, "1969-12-31T23:59:59.999+00:00"},
      {946684800, 0, "2000-01-01T00:00:00+00:00"},
      {4102444799, 0, "2099-12-31T23:59:59+00:00"},
  };
  // The streamed seconds and nanos name the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339(at(c.seconds, c.nanos)), c.expected)
        << c.seconds << " s " << c.nanos << " ns";
  }
}

TEST(Rfc3339, CurrentTimeHasTheSameForm) {
  // The fraction is optional because a clock reading can fall on a whole second, which rfc3339
  // writes with no fraction.
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?\+00:00)");
  EXPECT_TRUE(std::regex_match(now_rfc3339(), form)) << now_rfc3339();
}

}  // namespace
}  // namespace ocpp
