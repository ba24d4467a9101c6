/*
 * Decodes UTF-8 one scalar value at a time and uses that decoder at both ends of a text. decode
 * reads forward from the first byte, and decode_last finds the character that ends the text by
 * trying suffixes of one to four bytes. trim strips leading characters, then trailing ones, while
 * is_white_space holds for them and they decode. A malformed byte stops trim at that end.
 * characters instead emits such a byte as a one-byte piece.
 */
#include "utf8.hpp"

#include <cstdint>
#include <optional>

namespace pylonne::utf8 {
namespace {

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes the well-formed character at the start of `s`, if there is one.
std::optional<Decoded> decode(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (for example C0 80 decodes to 0, below the 0x80 minimum), values above
  // U+10FFFF and surrogate halves.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

// The well-formed character that ends `s`, if there is one.
std::optional<Decoded> decode_last(std::string_view s) {
  // The shortest suffix is tried first, and it is accepted only if it decodes to exactly its own
  // length. For "aé" (61 C3 A9), length 1 is a lone continuation byte and fails, and length 2
  // decodes to two bytes and is returned.
  for (std::size_t length = 1; length <= 4 && length <= s.size(); ++length) {
    const auto d = decode(s.substr(s.size() - length));
    if (d && d->length == length) return d;
  }
  return std::nullopt;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (true) {
    const auto d = decode(text);
    if (!d || !is_white_space(d->code)) break;
    text.remove_prefix(d->length);
  }
  while (true) {
    const auto d = decode_last(text);
    if (!d || !is_white_space(d->code)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto d = decode(text);
    // A byte that starts no well-formed character becomes its own one-byte piece, so the loop
    // always advances.
    const std::size_t length = d ? d->length : 1;
    out.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace pylonne::utf8
