/*
 * Starts a session's task and reports a failed start. run_session spawns session_task on a new
 * strand of the next worker context. session_task runs the local CSMS for mode "csms" and the
 * station client for any other mode. Only when that returns an error text does it log it, mark the
 * session disconnected and emit an update.
 */
#include "state/session_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <mutex>
#include <utility>

#include "runtime.hpp"
#include "session_internal.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"

namespace pylonne {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> session_task(AppHandlePtr app, std::string id, std::string mode,
                                   std::uint16_t port) {
  std::optional<std::string> failure;
  if (mode == "csms") {
    failure = co_await run_local_csms(app, id, port);
  } else {
    failure = co_await run_cp_client(app, id);
  }
  // Nothing returned means the side ended without a start failure, so there is nothing to report.
  if (!failure) co_return;

  AppState& state = get_app_state(*app);
  log_sys_note(state, id, "启动失败: " + *failure);
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) s->info.connected = false;
  }
  emit_session_updated(state, id);
}

}  // namespace

void run_session(AppHandlePtr app, std::string id, std::string mode, std::uint16_t port) {
  // One strand per task: the connection's reader and writer never run at once.
  auto strand = asio::make_strand(runtime::next_context());
  asio::co_spawn(strand, session_task(std::move(app), std::move(id), std::move(mode), port),
                 [](std::exception_ptr) {
                   // An unexpected failure ends this task only.
                 });
}

}  // namespace pylonne
