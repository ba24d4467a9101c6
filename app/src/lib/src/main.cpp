#include "commands/handler.hpp"
#include "lib/app_context.hpp"
#include "lib/run_app.hpp"

namespace pylonne {

void run_app() {
  run_app_with(app_context, [](const CommandContext& ctx, std::string_view name,
                               const ocpp::json& args) { return handle_command(ctx, name, args); });
}

}  // namespace pylonne

int main() {
  pylonne::run_app();
}
