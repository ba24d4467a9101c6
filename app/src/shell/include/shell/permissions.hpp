#pragma once
// What the page may reach of the shell's facilities. Every check runs before
// any facility code does.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pylonne::shell {

// The refusal text, or nothing when the URL opener may open `url`
// (only http, https, mailto and tel).
std::optional<std::string> check_openable_url(std::string_view url);

// Paths that the user picked in the save dialog during this run; only those
// may be written.
class WriteScope {
 public:
  void allow(std::string path);
  bool allows(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

}  // namespace pylonne::shell
