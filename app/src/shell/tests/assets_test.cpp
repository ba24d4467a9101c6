// The embedded page: packing at build time, unpacking and typing at run time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/assets.hpp"

namespace pylonne::shell {
// The table under test. Each of its paths, with the leading slash removed, names a source file
// under FIXTURE_DIR, as the first test checks.
const AssetTable& fixture_assets();
namespace {

// Reads the file as raw bytes. A missing file reads as an empty string, which then shows up as a
// mismatch rather than a crash.
std::string read_source(const std::string& name) {
  std::ifstream in(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Assets, EveryPackedFileUnpacksToItsSource) {
  const auto& table = fixture_assets();
  ASSERT_FALSE(table.files.empty());
  for (const auto& file : table.files) {
    ASSERT_TRUE(file.path.starts_with('/')) << file.path;
    auto body = decompress(file);
    ASSERT_TRUE(body) << file.path;
    EXPECT_EQ(*body, read_source(std::string(file.path.substr(1)))) << file.path;
    // Packing may grow data that does not compress, but by at most 15 bytes; a 1000-byte file must
    // pack to 1015 bytes or fewer.
    EXPECT_LT(file.size, file.raw_size + 16) << file.path;
  }
  // Lookup is by exact path, leading slash included, so "harness.js" without the slash is not
  // found.
  EXPECT_NE(find_asset(table, "/harness.js"), nullptr);
  EXPECT_EQ(find_asset(table, "/nope.js"), nullptr);
  EXPECT_EQ(find_asset(table, "harness.js"), nullptr);
}

TEST(Assets, CorruptOrMisSizedDataIsRefused) {
  const EmbeddedFile* real = find_asset(fixture_assets(), "/harness.js");
  ASSERT_NE(real, nullptr);
  // The same packed bytes with a recorded size one byte too large must be refused, so the unpacked
  // length is checked against raw_size.
  EmbeddedFile wrong_size = *real;
  wrong_size.raw_size += 1;
  EXPECT_FALSE(decompress(wrong_size));
  const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
  EXPECT_FALSE(decompress(EmbeddedFile{"/x", junk, sizeof junk, 10}));
}

TEST(Assets, MimeTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BPQXcL9-.js", "text/javascript"},
      {"/assets/index-Bw3TZcgb.css", "text/css"},
      {"/assets/logo-TlOGNLeQ.png", "image/png"},
      {"/assets/x.svg", "image/svg+xml"},
      {"/data.bin", "application/octet-stream"},
      {"/js", "application/octet-stream"},
  };
  // "/js" has no dot and therefore no extension, so it falls back to application/octet-stream just
  // like an unknown extension.
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace pylonne::shell
