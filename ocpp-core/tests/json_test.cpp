#include "ocpp/json.hpp"

#include <gtest/gtest.h>

namespace ocpp {
namespace {

TEST(JsonWriters, CompactIsSortedUnescapedAndWithoutWhiteSpace) {
  const json value = {
      {"zeta", {1, 2}},    {"alpha", "充电，完成"},   {"mid", {{"b", nullptr}, {"a", false}}},
      {"ctl", "a\tb\"\\"}, {"empty", json::object()}, {"list", json::array()}};
  EXPECT_EQ(
      to_compact(value),
      R"({"alpha":"充电，完成","ctl":"a\tb\"\\","empty":{},"list":[],"mid":{"a":false,"b":null},"zeta":[1,2]})");
  EXPECT_EQ(to_compact(json(std::uint64_t{18446744073709551615U})), "18446744073709551615");
}

TEST(JsonWriters, PrettyUsesTwoSpacesAndNoFinalLineBreak) {
  const json value = {{"b", json::array()}, {"a", json::object()}, {"c", {1, {{"k", "é"}}}}};
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [],\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"é\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(to_pretty(json::array()), "[]");
  EXPECT_EQ(to_pretty(json::object()), "{}");
  EXPECT_EQ(to_pretty(json("x")), "\"x\"");
}

TEST(JsonWriters, InvalidUtf8IsReplaced) {
  const json value = {{"k", "ok\xFF"}};
  EXPECT_EQ(to_compact(value), "{\"k\":\"ok\xEF\xBF\xBD\"}");
  EXPECT_EQ(to_pretty(value), "{\n  \"k\": \"ok\xEF\xBF\xBD\"\n}");
}

}  // namespace
}  // namespace ocpp
