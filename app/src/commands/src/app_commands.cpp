// The commands that need no session: app_version, get_actions, window_ready.
#include "bodies.hpp"
#include "commands/args.hpp"
#include "ocpp/actions.hpp"

namespace pylonne::cmd {
namespace {

// The hint key is added only when the spec has one, so an entry without a hint lacks the key
// rather than holding null.
ocpp::json catalogue_entry(const ocpp::ActionSpec& spec) {
  ocpp::json entry = {
      {"key", spec.key}, {"action", spec.action}, {"label", spec.label}, {"group", spec.group}};
  if (spec.hint) entry["hint"] = *spec.hint;
  return entry;
}

ocpp::json catalogue_list(const std::vector<ocpp::ActionSpec>& specs) {
  auto list = ocpp::json::array();
  for (const auto& spec : specs) list.push_back(catalogue_entry(spec));
  return list;
}

}  // namespace

// Ignores its arguments; the body is PYLONNE_VERSION written as compact JSON.
CommandReply app_version(const CommandContext&, const ocpp::json&) {
  return ok(ocpp::to_compact(PYLONNE_VERSION));
}

CommandReply get_actions(const CommandContext&, const ocpp::json& args) {
  ArgReader in("get_actions", args);
  const auto version = in.text("version");
  // version must be a JSON string; if it is missing or of the wrong type, the reply is the
  // ArgReader message and no catalogue is built.
  if (!in.ok()) return fail(in.error());
  // The reply is {"cp":[…],"csms":[…]}, each list in the order its action list gives.
  const ocpp::json catalogue = {{"cp", catalogue_list(ocpp::cp_action_list(*version))},
                                {"csms", catalogue_list(ocpp::csms_action_list(*version))}};
  return ok(ocpp::to_compact(catalogue));
}

CommandReply window_ready(const CommandContext& ctx, const ocpp::json&) {
  // A call with no window fails at once. A show() failure returns the shell's own text unchanged.
  if (!ctx.window) return fail(kNotAWindow);
  if (auto error = ctx.window->show()) return fail(*error);
  // A window that is shown but not focused is still usable.
  (void)ctx.window->set_focus();
  // Success carries the JSON literal null as its body.
  return ok_null();
}

}  // namespace pylonne::cmd
