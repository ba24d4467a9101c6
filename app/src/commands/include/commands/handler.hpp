#pragma once
// The one entry point of the page's twelve commands.
#include <optional>
#include <string>
#include <string_view>

#include "commands/window.hpp"
#include "ocpp/json.hpp"
#include "state/app_handle.hpp"

namespace pylonne {

// What the shell supplies with every call and the page never sends.
struct CommandContext {
  AppHandlePtr app;          // reaches the managed AppState and the emitters
  Window* window = nullptr;  // the calling window; null when the caller is not a window
};

// `ok`: `body` is the compact JSON text of the result, or with `text` the
// result itself, a text, which the receiver sends as a JSON string (or as it
// is, where it can). Otherwise `body` is the error text that the page shows
// unchanged.
struct CommandReply {
  bool ok = false;
  std::string body;
  bool text = false;
};

// Nothing when `name` is none of the twelve commands (the caller answers its
// own unknown-command error); `args` is the JSON object of the arguments.
std::optional<CommandReply> handle_command(const CommandContext& ctx, std::string_view name,
                                           const ocpp::json& args);
// Same, from the arguments' JSON text. For a command that takes arguments, text
// that does not parse is an argument error; the others never read it.
std::optional<CommandReply> handle_command_text(const CommandContext& ctx, std::string_view name,
                                                std::string_view args_json);

}  // namespace pylonne
