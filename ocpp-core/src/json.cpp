#include "ocpp/json.hpp"

#include <array>
#include <cstdint>

namespace ocpp {

// `replace` keeps a writer from throwing on text that is not valid UTF-8: such
// bytes become U+FFFD instead.
std::string to_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// How many bytes the writer makes of an ASCII byte inside a string: two for
// the short escapes, six for the other control characters (\u00XX), one for
// the rest, DEL included.
constexpr std::array<std::uint8_t, 128> kEscapedLength = [] {
  std::array<std::uint8_t, 128> lengths{};
  for (std::size_t c = 0; c < lengths.size(); ++c) lengths[c] = c < 0x20 ? 6 : 1;
  for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) {
    lengths[static_cast<unsigned char>(c)] = 2;
  }
  return lengths;
}();

// The length of the well-formed UTF-8 sequence of more than one byte at `at`,
// or 0 when there is none: the writer passes exactly these through as they
// are.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const auto follows = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
  if (lead == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return follows(1) && follows(2) ? 3 : 0;
  if (lead == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
  if (lead == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
  return 0;
}

// Writes the escape of an ASCII byte that has one; returns where it ends.
char* put_escaped(char* at, unsigned char c) {
  *at++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *at++ = static_cast<char>(c);
      return at;
    case '\b':
      *at++ = 'b';
      return at;
    case '\f':
      *at++ = 'f';
      return at;
    case '\n':
      *at++ = 'n';
      return at;
    case '\r':
      *at++ = 'r';
      return at;
    case '\t':
      *at++ = 't';
      return at;
    default: {
      constexpr std::string_view kHex = "0123456789abcdef";
      for (const char d : {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}) *at++ = d;
      return at;
    }
  }
}

}  // namespace

std::string to_compact_string(std::string_view text) {
  // The length first, which also finds whether all of it is well-formed UTF-8.
  std::size_t size = 2;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      size += kEscapedLength[c];
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(text, i);
    // Malformed bytes are rare, and how the writer replaces them is its own.
    if (n == 0) return to_compact(json(std::string(text)));
    size += n;
    i += n;
  }

  std::string out(size, '"');  // its first and last byte stay so
  char* at = out.data() + 1;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x80 || kEscapedLength[c] == 1) {
      *at++ = byte;
    } else {
      at = put_escaped(at, c);
    }
  }
  return out;
}

std::string to_pretty(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace ocpp
