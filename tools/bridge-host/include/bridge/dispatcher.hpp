#pragma once
// Turns one protocol message from a client into its reply message.
#include <memory>
#include <string>
#include <string_view>

#include "bridge/shell_doubles.hpp"
#include "commands/handler.hpp"
#include "commands/window.hpp"

namespace bridge {

class Dispatcher {
 public:
  explicit Dispatcher(pylonne::AppHandlePtr app);

  std::string handle_message(std::string_view text);

 private:
  // The bridge has no window: showing and focusing always succeed.
  class NoWindow : public pylonne::Window {
   public:
    std::optional<std::string> show() override { return std::nullopt; }
    std::optional<std::string> set_focus() override { return std::nullopt; }
  };

  pylonne::AppHandlePtr app_;
  NoWindow window_;
  ShellDoubles shell_;
};

}  // namespace bridge
