/*
 * Maps an HTTP request target onto a file path below a root directory, and picks a content type
 * from a file's extension. `static_file_path` drops any query and fragment. It then
 * percent-decodes each segment and refuses any segment that could step out of the root or hide a
 * separator. A target ending in a slash maps to that directory's index.html. `content_type_of`
 * looks the extension up in a fixed table, with a binary type as the default.
 */
#include "bridge/static_path.hpp"

#include <array>
#include <string>
#include <utility>

namespace bridge {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two hex digits must follow the '%'. For "bad%2" the '%' sits at index 3 of 5, so 3 + 2 >= 5
    // and decoding fails.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> static_file_path(const std::filesystem::path& root,
                                                      std::string_view target) {
  // find_first_of yields npos when there is neither character, and substr then keeps the whole
  // target.
  target = target.substr(0, target.find_first_of("?#"));
  if (!target.starts_with('/')) return std::nullopt;
  auto path = root;
  std::string_view rest = target.substr(1);
  // Starts true so that "/" alone, which has no segments, maps to the root's index.html.
  bool names_dir = true;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto raw = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Set from the last segment read, so "/assets/" serves index.html while "/assets" names a
    // file.
    names_dir = slash != std::string_view::npos;
    // Empty segments from doubled slashes are skipped, so "//x//y" maps to root/x/y.
    if (raw.empty()) continue;
    const auto segment = percent_decode(raw);
    // Checked after decoding, so "%2e%2e" is refused like "..", and "%2f", "%5c" or "%00" cannot
    // smuggle a separator or NUL into one segment.
    if (!segment || *segment == "." || *segment == ".." ||
        segment->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
      return std::nullopt;
    }
    path /= *segment;
  }
  if (names_dir) path /= "index.html";
  return path;
}

std::string_view content_type_of(const std::filesystem::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Matching is case-sensitive on the last extension only, so ".JPG" and ".gz" both fall back to
  // octet-stream.
  const auto ext = file.extension().string();
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

}  // namespace bridge
