/*
 * Checks the JSON writers: to_compact and to_pretty sort object keys, leave non-ASCII text raw,
 * escape control characters, and replace malformed UTF-8 instead of throwing. to_compact_string,
 * the separate writer for a bare string, is compared byte for byte with to_compact of the same
 * text wrapped in a json value, over a generated set of byte sequences.
 */
#include "ocpp/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ocpp {
namespace {

TEST(JsonWriters, CompactIsSortedUnescapedAndWithoutWhiteSpace) {
  const json value = {
      {"zeta", {1, 2}},    {"alpha", "充电，完成"},   {"mid", {{"b", nullptr}, {"a", false}}},
      {"ctl", "a\tb\"\\"}, {"empty", json::object()}, {"list", json::array()}};
  // A tab is written as \t while the Chinese comma stays raw UTF-8.
  EXPECT_EQ(
      to_compact(value),
      R"({"alpha":"充电，完成","ctl":"a\tb\"\\","empty":{},"list":[],"mid":{"a":false,"b":null},"zeta":[1,2]})");
  // The 64-bit maximum is written in full, with no rounding through floating point.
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
  // Empty containers stay on one line, and a bare value gets no line break either.
  EXPECT_EQ(to_pretty(json::array()), "[]");
  EXPECT_EQ(to_pretty(json::object()), "{}");
  EXPECT_EQ(to_pretty(json("x")), "\"x\"");
}

TEST(JsonWriters, InvalidUtf8IsReplaced) {
  const json value = {{"k", "ok\xFF"}};
  EXPECT_EQ(to_compact(value), "{\"k\":\"ok\xEF\xBF\xBD\"}");
  EXPECT_EQ(to_pretty(value), "{\n  \"k\": \"ok\xEF\xBF\xBD\"\n}");
}

// The string writer for long texts writes what the value writer writes, for
// any bytes: escapes, UTF-8 of every length, and malformed or cut sequences.
TEST(JsonWriters, StringWriterMatchesTheValueWriter) {
  std::vector<std::string> texts = {
      "",
      "plain ASCII",
      "\"quoted\" \\ back\\slash /",
      std::string("\0\x01\x07\b\t\n\v\f\r\x1b\x1f\x20\x7f", 13),
      "充电，完成 é 😀 \xF4\x8F\xBF\xBF",
      "line\nbreak \"inside\"\n" + std::string(100, 'x') + "\t尾",
      "ok\xFF",
      "cut at the end \xE4\xB8",
      "overlong \xC0\xAF and \xE0\x80\xAF, surrogate \xED\xA0\x80, too high \xF4\x90\x80\x80",
  };
  // Every byte after an ASCII one, every pair, and three- and four-byte
  // sequences over the boundaries of their continuation bytes, cut or whole.
  const std::array<char, 11> edges = {'\x00', '\x41', '\x7F', '\x80', '\x8F', '\x90',
                                      '\x9F', '\xA0', '\xBF', '\xC0', '\xFF'};
  // 256 × 256 gives 65536 texts of 'x' plus two bytes. The 64 lead bytes from 0xC0 up each add 11
  // × 11 three-byte and 11^3 five-byte texts, 1452 each, for 92928 more.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      texts.push_back({'x', static_cast<char>(a), static_cast<char>(b)});
    }
    if (a < 0xC0) continue;
    for (const char b : edges) {
      for (const char c : edges) {
        texts.push_back({static_cast<char>(a), b, c});
        // The trailing 'z' puts an ASCII byte right after a sequence that may be cut or malformed.
        for (const char d : edges) texts.push_back({static_cast<char>(a), b, c, d, 'z'});
      }
    }
  }
  for (const std::string& text : texts) {
    // ASSERT stops at the first mismatch instead of reporting thousands, and PrintToString shows
    // the bytes escaped.
    ASSERT_EQ(to_compact_string(text), to_compact(json(text))) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace ocpp
