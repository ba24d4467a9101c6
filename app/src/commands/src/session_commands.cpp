// create_session, start_session, stop_session, get_frames, clear_frames.
#include <mutex>

#include "bodies.hpp"
#include "commands/args.hpp"
#include "commands/records.hpp"
#include "fuel_patch.hpp"
#include "ocpp/profile.hpp"
#include "state/session_task.hpp"
#include "utf8.hpp"

namespace pylonne::cmd {
namespace {

constexpr std::string_view kStoppedNote = "会话已停止";

}  // namespace

CommandReply create_session(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("create_session", args);
  auto mode = in.text("mode");
  auto version = in.text("version");
  auto cp_id = in.text("cpId");
  const auto port = in.port("port");
  const auto csms_url = in.text("csmsUrl");
  const auto auth_user = in.text("authUser");
  auto auth_pass = in.text("authPass");
  const auto fuel_patch = in.optional_json("fuelPatch");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  // The id is taken before any check, so a failed call still uses one value.
  Session session;
  session.info.id = "s-" + std::to_string(next_seq());

  session.profile = ocpp::default_cp_profile();
  session.profile.cpId = *cp_id;
  if (fuel_patch) apply_fuel_patch(session.profile, *fuel_patch);

  const auto url = utf8::trim(*csms_url);
  if (*mode == "cp" && url.empty()) return fail(kNeedCsmsUrl);

  // A user name or a password keeps both, so authPass is present exactly when authUser is.
  const auto user = utf8::trim(*auth_user);
  if (!user.empty() || !auth_pass->empty()) {
    session.info.authUser = std::string(user);
    session.authPass = std::move(*auth_pass);
  }

  session.info.port = *port;
  session.info.version = std::move(*version);
  session.info.mode = std::move(*mode);
  session.info.cpId = std::move(*cp_id);
  if (!url.empty()) session.info.csmsUrl = std::string(url);

  const SessionInfo info = session.info;
  {
    std::lock_guard lock(state.sessions_mutex);
    state.sessions.insert_or_assign(info.id, std::move(session));
  }
  return ok("{\"info\":" + session_info_record(info) + "}");
}

CommandReply start_session(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("start_session", args);
  auto id = in.text("id");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  std::string mode;
  std::uint16_t port = 0;
  {
    std::lock_guard lock(state.sessions_mutex);
    const Session* session = find_session_mut(state.sessions, *id);
    if (!session) return fail(kNoSuchSession);
    mode = session->info.mode;
    port = session->info.port;
  }
  // Untracked on purpose: the task reports its own fate through notes and events.
  run_session(ctx.app, std::move(*id), std::move(mode), port);
  return ok_null();
}

CommandReply stop_session(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("stop_session", args);
  const auto id = in.text("id");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  std::lock_guard lock(state.sessions_mutex);
  Session* session = find_session_mut(state.sessions, *id);
  if (!session) return ok_null();
  if (session->outbound) {
    // A queue whose writer has already gone just drops the Close.
    (void)outbound_send(*session->outbound, OutboundMessage::close());
    session->outbound.reset();
  }
  session->info.connected = false;
  push_sys_note(*session, kStoppedNote);
  return ok_null();
}

CommandReply get_frames(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("get_frames", args);
  const auto id = in.text("id");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  // A copy of the texts, parsed and written after the lock is gone.
  FrameLog frames;
  {
    std::lock_guard lock(state.sessions_mutex);
    if (const Session* session = find_session_mut(state.sessions, *id)) frames = session->frames;
  }
  return ok(frame_records(frames));
}

CommandReply clear_frames(const CommandContext& ctx, const ocpp::json& args) {
  ArgReader in("clear_frames", args);
  const auto id = in.text("id");
  if (!in.ok()) return fail(in.error());
  AppState& state = state_of(ctx);

  std::lock_guard lock(state.sessions_mutex);
  if (Session* session = find_session_mut(state.sessions, *id)) session->frames.clear();
  return ok_null();
}

}  // namespace pylonne::cmd
