#include "cp_address.hpp"

#include <openssl/evp.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <charconv>
#include <cstdint>
#include <vector>

namespace pylonne {

namespace {

// Matches the code points of the Unicode White_Space property; anything else, including the U+FFFD
// that decode_at gives for a bad sequence, counts as content.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at `i`; `len` is its length in bytes. A
// malformed sequence counts as one byte that is no white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4;
  // a continuation byte or 0xF8 and above gives 0.
  std::size_t n = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's value bits. For n=2 it is 0xFF>>3 = 0x1F; "\xC2\xA0" gives
  // (0x02<<6)|0x20 = 0xA0, a no-break space, which is trimmed.
  char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  len = n;
  return c;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters change; bytes of multibyte UTF-8 are left alone, which is enough for the
    // scheme prefix check.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  // Walk the code points of the rest to find where the trailing run starts.
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < text.size()) {
    std::size_t len = 0;
    bool space = is_white_space(decode_at(text, i, len));
    i += len;
    if (!space) end = i;
  }
  return text.substr(begin, end - begin);
}

std::variant<CpTarget, std::string> prepare_cp_target(std::string_view address) {
  std::string_view trimmed = trim_unicode_space(address);
  // Reached when the address is empty or made only of white space.
  if (trimmed.empty()) return std::string("请先填写 CSMS 地址（ws:// 或 wss://）");
  std::string lower = ascii_lower(trimmed);
  if (!lower.starts_with("ws://") && !lower.starts_with("wss://")) {
    return std::string("CSMS 地址必须以 ws:// 或 wss:// 开头");
  }
  const std::string invalid = "CSMS 地址无效: ";
  // The trimmed original is parsed, not the lowered copy, so the path and query keep their case.
  auto parsed = boost::urls::parse_uri(trimmed);
  if (!parsed) return invalid + parsed.error().message();
  const boost::urls::url_view& url = *parsed;
  if (!url.has_authority() || url.encoded_host().empty()) return invalid + "empty host";

  CpTarget t;
  t.scheme = std::string(url.scheme());
  std::string schemeLower = ascii_lower(t.scheme);
  t.host = url.host_type() == boost::urls::host_type::ipv6 ? std::string(url.host_address())
                                                           : std::string(url.host_name());
  // An IPv6 host takes its address without brackets; an IPv4 host then takes its address text in
  // place of the name.
  if (url.host_type() == boost::urls::host_type::ipv4) t.host = std::string(url.host_address());
  if (url.host_type() == boost::urls::host_type::ipvfuture) return invalid + "unsupported host";
  if (t.host.empty()) return invalid + "empty host";

  // The port is read from its text: larger values must not wrap around.
  std::string_view portText = url.port();
  if (url.has_port() && !portText.empty()) {
    std::uint32_t value = 0;
    auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (ec != std::errc{} || p != portText.data() + portText.size() || value > 65535) {
      return invalid + "invalid port";
    }
    t.port = std::to_string(value);
  } else {
    // The lowered scheme is compared, so "WSS" would get 443.
    t.port = schemeLower == "wss" ? "443" : "80";
  }
  // The Host header keeps the port as typed and any IPv6 brackets, but not the user information.
  t.hostHeader = std::string(url.encoded_host_and_port());
  t.target = std::string(url.encoded_target());
  if (t.target.empty() || t.target.front() != '/') t.target.insert(0, "/");
  return t;
}

std::string basic_auth_value(std::string_view user, std::string_view password) {
  std::string joined;
  joined.reserve(user.size() + 1 + password.size());
  joined.append(user).append(":").append(password);
  // Base64 needs 4 characters per started group of 3 bytes, plus one for the NUL EVP_EncodeBlock
  // writes. "a:b" needs 4+1 bytes, and the returned n (4) leaves the NUL out.
  std::vector<unsigned char> out(4 * ((joined.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(joined.data()),
                          static_cast<int>(joined.size()));
  return "Basic " +
         std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

}  // namespace pylonne
