/*
 * Program entry: returns large buffers to the system, then starts the application with the default
 * context and a handler passing each command to handle_command.
 */
#include "commands/handler.hpp"
#include "lib/app_context.hpp"
#include "lib/run_app.hpp"
#include "state/large_buffers.hpp"

namespace pylonne {

void run_app() {
  run_app_with(app_context, [](const CommandContext& ctx, std::string_view name,
                               const ocpp::json& args) { return handle_command(ctx, name, args); });
}

}  // namespace pylonne

int main() {
  pylonne::return_large_buffers_to_the_system();
  pylonne::run_app();
}
