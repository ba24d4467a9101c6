/*
 * Table-driven checks of redact_value over JSON values: each row gives an input and the exact
 * output expected, and every row also requires the input to be left as it was. The rows fix the
 * rules. Sensitive keys are masked to "***" whatever their value type. idTag and chargeBoxIdentity
 * are partly masked by character count. Queries of URLs with lowercase ws, wss, http or https
 * schemes are replaced. Keys themselves are never altered, and masking applies at any depth.
 */
#include "commands/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pylonne {
namespace {

using ocpp::json;

// One table row; name also labels the generated test, so each must be unique and use only letters,
// digits and underscores, as gtest requires of parameter names.
struct RedactCase {
  std::string name;
  json input;
  json expected;
};

// Lets gtest print a failing row by its name instead of dumping the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const RedactCase& c) {
  return os << c.name;
}

class RedactTable : public ::testing::TestWithParam<RedactCase> {};

// Compares the whole redacted tree with the expected one, then checks the input against a copy
// taken beforehand, so a redact_value that masked in place would fail even when its result
// matched.
TEST_P(RedactTable, MasksAsExpected) {
  const auto& c = GetParam();
  const json before = c.input;
  EXPECT_EQ(redact_value(c.input), c.expected);
  EXPECT_EQ(c.input, before) << "the input must stay as it was";
}

// A small non-scalar value: under a fully masked key it is replaced wholesale by "***", under
// idTag by an empty string.
const json kObj = {{"a", 1}};

// Partial-mask rows. A string of five or more characters keeps its first and last with "***"
// between (ABCDEFGH gives A***H, CP-SIM-0001 gives C***1). Four or fewer become one star each
// (ABCD gives ****). An empty string stays empty, and any non-string becomes "". Characters, not
// bytes, are counted, so three CJK characters give "***". In running text, a query is cut only up
// to the next white space. A "?" outside a URL is left.
INSTANTIATE_TEST_SUITE_P(
    Redaction, RedactTable,
    ::testing::Values(
        // Scalars pass through.
        RedactCase{"null", nullptr, nullptr}, RedactCase{"bool", true, true},
        RedactCase{"number", 12.5, 12.5}, RedactCase{"plain_text", "hello", "hello"},
        // Full mask, any letter case, anywhere in the key, any value type.
        RedactCase{"Password_text", {{"Password", "hunter2"}}, {{"Password", "***"}}},
        RedactCase{"authToken_number", {{"authToken", 42}}, {{"authToken", "***"}}},
        RedactCase{"clientSecret_object", {{"clientSecret", kObj}}, {{"clientSecret", "***"}}},
        RedactCase{"Authorization_array",
                   {{"Authorization", json::array({1, 2})}},
                   {{"Authorization", "***"}}},
        RedactCase{"apiKey_null", {{"apiKey", nullptr}}, {{"apiKey", "***"}}},
        RedactCase{"every_word",
                   {{"AUTHORIZATIONKEY", 1},
                    {"passwd", 1},
                    {"accessToken", 1},
                    {"refreshToken", 1},
                    {"certificate", 1},
                    {"csmsCertificate", 1},
                    {"cpCertificate", 1},
                    {"privateKey", 1},
                    {"signature", 1}},
                   {{"AUTHORIZATIONKEY", "***"},
                    {"passwd", "***"},
                    {"accessToken", "***"},
                    {"refreshToken", "***"},
                    {"certificate", "***"},
                    {"csmsCertificate", "***"},
                    {"cpCertificate", "***"},
                    {"privateKey", "***"},
                    {"signature", "***"}}},
        // Words broken by other characters do not match.
        RedactCase{"x_api_key_and_pass_word",
                   {{"x-api-key", "k?"}, {"pass_word", "https://h/p?q=1"}},
                   {{"x-api-key", "k?"}, {"pass_word", "https://h/p?<redacted>"}}},
        // idToken contains "token": full mask even over an object holding its own idToken.
        RedactCase{"IDTOKEN_object",
                   {{"IDTOKEN", {{"idToken", "abc"}, {"type", "ISO14443"}}}},
                   {{"IDTOKEN", "***"}}},
        // Partial mask counts characters.
        RedactCase{"idTag_8", {{"idTag", "ABCDEFGH"}}, {{"idTag", "A***H"}}},
        RedactCase{"idTag_5", {{"IDTAG", "ABCDE"}}, {{"IDTAG", "A***E"}}},
        RedactCase{"idTag_4", {{"idTag", "ABCD"}}, {{"idTag", "****"}}},
        RedactCase{"idTag_1", {{"idtag", "A"}}, {{"idtag", "*"}}},
        RedactCase{"idTag_empty", {{"idTag", ""}}, {{"idTag", ""}}},
        RedactCase{"idTag_number", {{"idTag", 1234567}}, {{"idTag", ""}}},
        RedactCase{"idTag_object", {{"idTag", kObj}}, {{"idTag", ""}}},
        RedactCase{"chargeBoxIdentity_default",
                   {{"chargeBoxIdentity", "CP-SIM-0001"}},
                   {{"chargeBoxIdentity", "C***1"}}},
        RedactCase{"chinese_3", {{"idTag", "充电桩"}}, {{"idTag", "***"}}},
        RedactCase{"chinese_6", {{"idTag", "一二三四五六"}}, {{"idTag", "一***六"}}},
        RedactCase{"idTagInfo_is_walked",
                   {{"idTagInfo", {{"status", "Accepted"}, {"idTag", "ABCDEFGH"}}}},
                   {{"idTagInfo", {{"status", "Accepted"}, {"idTag", "A***H"}}}}},
        // URLs: prefixes case-sensitive, only a query is cut, from the first "?".
        RedactCase{"ws_query", "ws://h:1/p?a=1?b#frag", "ws://h:1/p?<redacted>"},
        RedactCase{"wss_query", "wss://h/p?t=x", "wss://h/p?<redacted>"},
        RedactCase{"http_query", "http://h/?", "http://h/?<redacted>"},
        RedactCase{"https_query", "https://h/x?y", "https://h/x?<redacted>"},
        RedactCase{"url_without_query", "wss://h/p", "wss://h/p"},
        RedactCase{"capital_scheme", "HTTPS://h/x?y", "HTTPS://h/x?y"},
        // A URL further on in a text loses its query up to the next white space.
        RedactCase{"url_later_in_text", "连接 ws://h/p?a=1 失败", "连接 ws://h/p?<redacted> 失败"},
        RedactCase{"connected_note", "已连接 wss://h/ocpp/CP-1?token=abc",
                   "已连接 wss://h/ocpp/CP-1?<redacted>"},
        RedactCase{"two_urls_later", "a http://x/y b https://z/?k=v#f c",
                   "a http://x/y b https://z/?<redacted> c"},
        RedactCase{"later_url_without_query", "已连接 ws://h:9/p", "已连接 ws://h:9/p"},
        RedactCase{"later_capital_scheme", "已连接 WS://h/p?t=1", "已连接 WS://h/p?t=1"},
        RedactCase{"question_after_url", "ws later? ws://h/p ok?", "ws later? ws://h/p ok?"},
        RedactCase{"keys_are_never_cut", {{"ws://k?x", 1}}, {{"ws://k?x", 1}}},
        // Depth.
        RedactCase{"nested",
                   json::array({json::array({{{"deep", {{"password", "p"}}}}}), "http://x/?q"}),
                   json::array({json::array({{{"deep", {{"password", "***"}}}}}),
                                "http://x/?<redacted>"})},
        // A record's own keys keep its shape.
        RedactCase{"record_shape",
                   {{"seq", 3},
                    {"ts", "t"},
                    {"dir", "in"},
                    {"frameType", 2},
                    {"id", "m1"},
                    {"action", "Authorize"},
                    {"payload", {{"idTag", "0E7F3A9B6C"}}},
                    {"error", {{"code", "c"}}},
                    {"note", "n"}},
                   {{"seq", 3},
                    {"ts", "t"},
                    {"dir", "in"},
                    {"frameType", 2},
                    {"id", "m1"},
                    {"action", "Authorize"},
                    {"payload", {{"idTag", "0***C"}}},
                    {"error", {{"code", "c"}}},
                    {"note", "n"}}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace pylonne
