// send_cp_call and send_csms_call: log the CALL, tell the page, then queue it.
#include <mutex>
#include <optional>

#include "bodies.hpp"
#include "commands/args.hpp"
#include "ocpp/actions.hpp"
#include "ocpp/frame.hpp"
#include "state/events.hpp"

namespace pylonne::cmd {
namespace {

constexpr std::string_view kTransactionEventPrefix = "TransactionEvent:";

enum class Side { ChargePoint, Csms };

struct BuiltCall {
  std::string message_id;
  std::string action;
  ocpp::json payload;
};

// The catalogue's TransactionEvent keys name one OCPP action.
std::string cp_action_name(const std::string& key) {
  if (key.starts_with(kTransactionEventPrefix)) return "TransactionEvent";
  return key;
}

std::optional<BuiltCall> build_call_for(AppState& state, const std::string& id,
                                        const std::string& key, Side side) {
  std::lock_guard lock(state.sessions_mutex);
  const Session* session = find_session_mut(state.sessions, id);
  if (!session) return std::nullopt;
  const auto& version = session->info.version;
  // Payload first, then the message id, then the action name.
  auto payload = side == Side::ChargePoint ? ocpp::build_cp_call(version, key, session->profile)
                                           : ocpp::build_csms_call(version, key, session->profile);
  auto message_id = ocpp::new_message_id();
  auto action = side == Side::ChargePoint ? cp_action_name(key) : key;
  return BuiltCall{std::move(message_id), std::move(action), std::move(payload)};
}

void record_outgoing_call(AppState& state, const std::string& id, const BuiltCall& call) {
  std::lock_guard lock(state.sessions_mutex);
  if (Session* session = find_session_mut(state.sessions, id)) {
    push_frame(*session, "out", static_cast<std::uint8_t>(ocpp::MessageType::CALL), call.message_id,
               call.action, call.payload, std::nullopt, std::nullopt);
  }
}

// Another sending end of the session's live queue, if it has one.
std::optional<OutboundSender> live_queue(AppState& state, const std::string& id) {
  std::lock_guard lock(state.sessions_mutex);
  const Session* session = find_session_mut(state.sessions, id);
  if (!session || !session->outbound) return std::nullopt;
  return *session->outbound;
}

struct SendOutcome {
  bool had_queue = false;
  bool queued = false;
};

std::optional<SendOutcome> send_call(const CommandContext& ctx, const std::string& id,
                                     const std::string& key, Side side) {
  AppState& state = state_of(ctx);
  auto call = build_call_for(state, id, key, side);
  if (!call) return std::nullopt;
  auto text = ocpp::build_call(call->message_id, call->action, call->payload);

  // The record goes in before the text is queued, so it precedes any answer's record.
  record_outgoing_call(state, id, *call);
  emit_frames_updated(state, id);

  SendOutcome outcome;
  if (auto sender = live_queue(state, id)) {
    outcome.had_queue = true;
    outcome.queued = !outbound_send(*sender, OutboundMessage::text(std::move(text)));
  }
  return outcome;
}

}  // namespace

CommandReply send_cp_call(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("send_cp_call", args);
  const auto id = in.text("id");
  const auto key = in.text("key");
  if (!in.ok()) return fail(in.error());
  // A charge point without a connection keeps the CALL in its log only.
  if (!send_call(ctx, *id, *key, Side::ChargePoint)) return fail(kNoSuchSession);
  return ok_null();
}

CommandReply send_csms_call(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("send_csms_call", args);
  const auto id = in.text("id");
  const auto key = in.text("key");
  if (!in.ok()) return fail(in.error());
  const auto outcome = send_call(ctx, *id, *key, Side::Csms);
  if (!outcome) return fail(kNoSuchSession);
  if (!outcome->had_queue) return fail(kNoChargePoint);
  if (!outcome->queued) return fail(kChannelClosed);
  return ok_null();
}

}  // namespace pylonne::cmd
