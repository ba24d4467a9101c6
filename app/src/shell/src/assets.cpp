/*
 * Looks up an embedded file by exact path, unpacks its Brotli bytes into a buffer of the recorded
 * raw size, and picks a MIME type from the path's extension.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pylonne::shell {

const EmbeddedFile* find_asset(const AssetTable& table, std::string_view path) {
  // The search is linear with an exact match, so "/index.html" matches but "index.html" does not.
  auto it = std::find_if(table.files.begin(), table.files.end(),
                         [&](const EmbeddedFile& f) { return f.path == path; });
  return it == table.files.end() ? nullptr : &*it;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.raw_size, '\0');
  size_t size = out.size();
  // An empty output buffer has no valid data pointer for the decoder.
  uint8_t dummy = 0;
  auto* dest = out.empty() ? &dummy : reinterpret_cast<uint8_t*>(out.data());
  // A stream that decodes to any length other than `raw_size` is rejected, even when the decoder
  // succeeds.
  if (BrotliDecoderDecompress(file.size, file.data, &size, dest) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.raw_size) {
    return std::nullopt;
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The first matching suffix wins. For example, "/assets/app.js" gives text/javascript, while
    // "data.json" does not end in ".js" and gets application/json.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace pylonne::shell
