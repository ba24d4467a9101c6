#pragma once
// Maps a request target onto a file below the static root, refusing anything
// that would leave it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace bridge {

// The file for `target` ("/", "/assets/x.js?v=1", …) below `root`; "/" and
// paths ending in "/" name index.html. Nothing for a target that is malformed
// or that names "." or "..".
std::optional<std::filesystem::path> static_file_path(const std::filesystem::path& root,
                                                      std::string_view target);

// The Content-Type for a file name.
std::string_view content_type_of(const std::filesystem::path& file);

}  // namespace bridge
