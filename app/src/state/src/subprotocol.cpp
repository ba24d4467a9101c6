/*
 * Picks a subprotocol from header values. Each value is split on commas, each piece is trimmed,
 * and the first piece matching one of three OCPP names, ignoring ASCII case, is returned as
 * written; ` x, OCPP1.6 ` yields "OCPP1.6".
 */
#include "subprotocol.hpp"

namespace pylonne {

namespace {

bool visible_or_tab(std::string_view value) {
  for (unsigned char c : value) {
    // Tab is the only control character allowed; 127 and above are rejected.
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  // A piece of only whitespace becomes empty and is skipped by the caller.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool known(std::string_view piece) {
  std::string lower(piece);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "ocpp1.6" || lower == "ocpp2.0.1" || lower == "ocpp2.1";
}

}  // namespace

std::optional<std::string> select_subprotocol(const std::vector<std::string_view>& offered) {
  for (std::string_view value : offered) {
    // A value with a control character or a non-ASCII byte is skipped whole.
    if (!visible_or_tab(value)) continue;
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = value.find(',', start);
      std::string_view piece = trim(value.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (!piece.empty() && known(piece)) return std::string(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return std::nullopt;
}

}  // namespace pylonne
