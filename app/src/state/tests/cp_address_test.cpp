/*
 * Checks prepare_cp_target, which turns a typed CSMS address into a std::variant holding either a
 * CpTarget or an error text, and basic_auth_value, which builds an Authorization header value. The
 * tests cover blank input, wrong schemes, addresses that fail to parse, and how valid addresses
 * are split into their parts.
 */
#include "cp_address.hpp"

#include <gtest/gtest.h>

namespace pylonne {
namespace {

TEST(CpAddress, ErrorTexts) {
  // Blank input, including tabs and full-width spaces, gets the "fill in an address" text, so
  // trimming covers Unicode spaces. "ws:/h/x" and "wss:h" lack the "//", so they get the scheme
  // text rather than the invalid-address one.
  const std::pair<std::string, std::string> cases[] = {
      {"", "请先填写 CSMS 地址（ws:// 或 wss://）"},
      {" \t\u3000 ", "请先填写 CSMS 地址（ws:// 或 wss://）"},
      {"http://h/", "CSMS 地址必须以 ws:// 或 wss:// 开头"},
      {"ws:/h/x", "CSMS 地址必须以 ws:// 或 wss:// 开头"},
      {"wss:h", "CSMS 地址必须以 ws:// 或 wss:// 开头"},
  };
  for (const auto& [address, text] : cases) {
    auto r = prepare_cp_target(address);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << address;
    EXPECT_EQ(std::get<std::string>(r), text) << address;
  }
  // These addresses have the right scheme but fail later: no host, a port over 65535, a space in
  // the host, or an empty host. Their texts end in parser detail, so only the shared prefix is
  // compared.
  for (std::string bad : {"ws://", "ws://h:99999/x", "ws://h:65536", "ws://h x/", "wss://:80/"}) {
    auto r = prepare_cp_target(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << bad;
    EXPECT_TRUE(std::get<std::string>(r).starts_with("CSMS 地址无效: ")) << bad;
  }
}

TEST(CpAddress, TargetsOfValidAddresses) {
  struct Case {
    std::string address, scheme, host, port, hostHeader, target;
  };
  // The rows show the derived rules. A missing or empty port becomes 80 for ws and 443 for wss.
  // The Host header keeps the port exactly as written, even an empty one. The target defaults to
  // "/", so a query alone becomes "/?x=1". User info and the fragment are dropped. IPv6 brackets
  // leave the host but stay in the Host header. Letter case is kept.
  const Case cases[] = {
      {" ws://h:1234/ocpp/CP1 ", "ws", "h", "1234", "h:1234", "/ocpp/CP1"},
      {"\u00a0wss://example.com\u3000", "wss", "example.com", "443", "example.com", "/"},
      {"ws://h:1234?x=1", "ws", "h", "1234", "h:1234", "/?x=1"},
      {"ws://user:pw@h/p?q#frag", "ws", "h", "80", "h", "/p?q"},
      {"WS://H:65535/A", "WS", "H", "65535", "H:65535", "/A"},
      {"ws://[::1]:9/x", "ws", "::1", "9", "[::1]:9", "/x"},
      {"ws://127.0.0.1:/x", "ws", "127.0.0.1", "80", "127.0.0.1:", "/x"},
  };
  for (const Case& c : cases) {
    auto r = prepare_cp_target(c.address);
    ASSERT_TRUE(std::holds_alternative<CpTarget>(r))
        << c.address << ": " << std::get<std::string>(r);
    const CpTarget& t = std::get<CpTarget>(r);
    EXPECT_EQ(t.scheme, c.scheme) << c.address;
    EXPECT_EQ(t.host, c.host) << c.address;
    EXPECT_EQ(t.port, c.port) << c.address;
    EXPECT_EQ(t.hostHeader, c.hostHeader) << c.address;
    EXPECT_EQ(t.target, c.target) << c.address;
  }
}

TEST(CpAddress, BasicHeaderValue) {
  // Each value is "Basic " followed by the base64 of user, colon, password. The colon is kept even
  // when the user or password is empty.
  EXPECT_EQ(basic_auth_value("user", "pass"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(basic_auth_value("", "secret"), "Basic OnNlY3JldA==");
  EXPECT_EQ(basic_auth_value("user", ""), "Basic dXNlcjo=");
  EXPECT_EQ(basic_auth_value("充电", "p:w"), "Basic 5YWF55S1OnA6dw==");
}

}  // namespace
}  // namespace pylonne
