/*
 * Turns one page message into its reply text. The shell doubles get the first chance at a command,
 * and only the commands they do not own reach pylonne::handle_command.
 */
#include "bridge/dispatcher.hpp"

#include <exception>
#include <optional>

#include "bridge/protocol.hpp"
#include "ocpp/json.hpp"

namespace bridge {

Dispatcher::Dispatcher(pylonne::AppHandlePtr app) : app_(std::move(app)) {}

std::string Dispatcher::handle_message(std::string_view text) {
  auto parsed = parse_request(text);
  // Text that is no valid request has no usable id, so the reply carries id null.
  if (auto* error = std::get_if<std::string>(&parsed)) return err_reply(nullptr, *error);
  const auto& request = std::get<Request>(parsed);

  std::optional<pylonne::CommandReply> reply;
  try {
    reply = shell_.handle(request.cmd, request.args);
    if (!reply) {
      const pylonne::CommandContext ctx{app_, &window_};
      reply = pylonne::handle_command(ctx, request.cmd, request.args);
    }
  } catch (const std::exception& e) {
    // A double that cannot reach the file system must not take the bridge down.
    return err_reply(request.id, e.what());
  }
  if (!reply) return err_reply(request.id, "unknown command '" + request.cmd + "'");
  if (!reply->ok) return err_reply(request.id, reply->body);
  // A text reply's body is encoded as a JSON string; any other body is already JSON and is spliced
  // in as it is.
  return ok_reply(request.id, reply->text ? ocpp::to_compact_string(reply->body) : reply->body);
}

}  // namespace bridge
