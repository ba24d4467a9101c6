// The bridge's wire form and the URL opener's scope.
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"
#include "shell/permissions.hpp"

namespace pylonne::shell {
namespace {

using ocpp::json;

// A call needs an integer id and a text cmd, and any args must be an object; parse_call gives a
// BridgeCall or an error text.
TEST(BridgeProtocol, ParsesCallsAndRefusesMalformedOnes) {
  auto ok = parse_call(R"({"id":7,"cmd":"get_frames","args":{"id":"s-1"}})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(ok));
  EXPECT_EQ(std::get<BridgeCall>(ok).id, 7);
  EXPECT_EQ(std::get<BridgeCall>(ok).cmd, "get_frames");
  EXPECT_EQ(std::get<BridgeCall>(ok).args, json({{"id", "s-1"}}));

  // Leaving out args gives an empty object, not null.
  auto no_args = parse_call(R"({"id":1,"cmd":"app_version"})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(no_args));
  EXPECT_EQ(std::get<BridgeCall>(no_args).args, json::object());

  // Empty text, a non-object, cut-off JSON, a missing id, a text id, a number cmd, array args and
  // a fractional id are all refused.
  for (const char* bad :
       {"", "[]", "{", R"({"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1,"cmd":3})",
        R"({"id":1,"cmd":"x","args":[1]})", R"({"id":1.5,"cmd":"x"})"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_call(bad))) << bad;
  }
}

TEST(BridgeProtocol, RepliesAndEventsCarryTheirJsonUntouched) {
  // The result text is spliced in as given, so "b" stays before "a", and an empty result becomes
  // null.
  EXPECT_EQ(reply_ok(3, R"({"b":1,"a":[]})"), R"({"id":3,"ok":{"b":1,"a":[]}})");
  EXPECT_EQ(reply_ok(3, ""), R"({"id":3,"ok":null})");
  // The error reply's keys come out sorted, "err" before "id", and escaped quotes survive.
  EXPECT_EQ(reply_err(4, "会话不存在 \"x\""), R"({"err":"会话不存在 \"x\"","id":4})");
  // The event's sessionId does not appear in the message, only its name and payload.
  EXPECT_EQ(event_message(Event{"frames-updated", "s-1", R"({"frames":[],"sessionId":"s-1"})"}),
            R"({"event":"frames-updated","payload":{"frames":[],"sessionId":"s-1"}})");
  // Invalid UTF-8 in an error text must not throw.
  EXPECT_NO_THROW(reply_err(1, std::string("bad \xff byte")));
}

TEST(Permissions, UrlOpenerScope) {
  // http and https in any case, mailto and tel pass; file, ftp, javascript, app, data, a relative
  // path and empty text are refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/en/", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:a@example.com", true},
      {"tel:+861234", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"/relative/path", false},
      {"", false},
      {"data:text/html,hi", false},
  };
  for (const auto& [url, allowed] : cases) {
    // check_openable_url gives a text when it refuses, so no value means allowed.
    EXPECT_EQ(!check_openable_url(url).has_value(), allowed) << url;
  }
}

TEST(Permissions, WriteScopeHoldsExactlyThePickedPaths) {
  WriteScope scope;
  EXPECT_FALSE(scope.allows("/tmp/a.json"));
  scope.allow("/tmp/a.json");
  EXPECT_TRUE(scope.allows("/tmp/a.json"));
  // Paths are matched by exact text: "./" is not normalised and a longer name does not match.
  EXPECT_FALSE(scope.allows("/tmp/./a.json"));
  EXPECT_FALSE(scope.allows("/tmp/a.json.bak"));
}

}  // namespace
}  // namespace pylonne::shell
