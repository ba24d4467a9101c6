#pragma once
// What `window_ready` needs of the calling window. The window shell
// implements it; tests use a double.
#include <optional>
#include <string>

namespace pylonne {

class Window {
 public:
  virtual ~Window() = default;
  // Each returns the shell's failure text, or nothing on success.
  virtual std::optional<std::string> show() = 0;
  virtual std::optional<std::string> set_focus() = 0;
};

}  // namespace pylonne
