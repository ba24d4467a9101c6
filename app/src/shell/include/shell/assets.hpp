#pragma once
// The page's files, built into the program Brotli-compressed and unpacked
// when served.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pylonne::shell {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/..."
  const unsigned char* data;
  std::size_t size;      // compressed
  std::size_t raw_size;  // after decompression
};

struct AssetTable {
  std::span<const EmbeddedFile> files;
};

const EmbeddedFile* find_asset(const AssetTable& table, std::string_view path);

// Nothing when the stored bytes are not a valid Brotli stream of the recorded size.
std::optional<std::string> decompress(const EmbeddedFile& file);

// By file extension; JavaScript must be text/javascript or a module never runs.
std::string_view mime_type_for(std::string_view path);

}  // namespace pylonne::shell
