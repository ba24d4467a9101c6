/*
 * Routes a command name to its body through a fixed table of twelve entries, searched linearly by
 * exact name. handle_command passes its JSON straight to the body. handle_command_text parses the
 * argument text only for entries marked as taking arguments; the rest get a null value and the
 * text is never examined. An unknown name yields no reply on either path.
 */
#include "commands/handler.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "bodies.hpp"
#include "commands/args.hpp"

namespace pylonne {
namespace {

struct CommandEntry {
  std::string_view name;
  cmd::Body body;
  bool takes_args;
};

// takes_args is false only for app_version and window_ready, whose bodies ignore their arguments.
constexpr std::array<CommandEntry, 12> kCommands = {{
    {"app_version", cmd::app_version, false},
    {"get_actions", cmd::get_actions, true},
    {"create_session", cmd::create_session, true},
    {"start_session", cmd::start_session, true},
    {"stop_session", cmd::stop_session, true},
    {"get_frames", cmd::get_frames, true},
    {"clear_frames", cmd::clear_frames, true},
    {"send_cp_call", cmd::send_cp_call, true},
    {"send_csms_call", cmd::send_csms_call, true},
    {"self_check", cmd::self_check, true},
    {"build_report", cmd::build_report, true},
    {"window_ready", cmd::window_ready, false},
}};

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

AppState& cmd::state_of(const CommandContext& ctx) {
  if (!ctx.app) {
    // The message goes to stderr before the abort, so the cause is visible when the program stops.
    std::fputs("pylonne: a command ran without the managed application state\n", stderr);
    std::abort();
  }
  return get_app_state(*ctx.app);
}

std::optional<CommandReply> handle_command(const CommandContext& ctx, std::string_view name,
                                           const ocpp::json& args) {
  const auto* entry = find_command(name);
  if (!entry) return std::nullopt;
  return entry->body(ctx, args);
}

std::optional<CommandReply> handle_command_text(const CommandContext& ctx, std::string_view name,
                                                std::string_view args_json) {
  const auto* entry = find_command(name);
  if (!entry) return std::nullopt;
  if (!entry->takes_args) return entry->body(ctx, ocpp::json());
  // Without exceptions, bad text gives a discarded value instead of throwing. Valid JSON that is
  // not an object, e.g. [1], still reaches the body, whose ArgReader reports it.
  const auto args = ocpp::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) {
    // For example: invalid args for command 'get_frames': expected a JSON object, got text that is
    // not valid JSON.
    return cmd::fail(args_not_object_error(name, "text that is not valid JSON"));
  }
  return entry->body(ctx, args);
}

}  // namespace pylonne
