#pragma once
// Small UTF-8 helpers for texts that came from the page. Malformed bytes are
// never rejected: each one counts as a character of its own.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pylonne::utf8 {

// Removes Unicode white space (the White_Space property) from both ends.
std::string_view trim(std::string_view text);

// The text cut into characters (Unicode scalar values), each as its bytes.
std::vector<std::string_view> characters(std::string_view text);

}  // namespace pylonne::utf8
