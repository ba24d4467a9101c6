// The local CSMS: listens on 127.0.0.1:<port>, serves one station at a time and
// answers every CALL with the default CALLRESULT.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <variant>

#include "ocpp/frame.hpp"
#include "ocpp/respond.hpp"
#include "ocpp/time.hpp"
#include "session_internal.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "subprotocol.hpp"
#include "ws_connection.hpp"

namespace pylonne {

namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

using ServerWs = websocket::stream<beast::tcp_stream>;
using ServerConn = WsConnection<ServerWs>;

// A station that opens a connection and never finishes its upgrade must not
// keep the others waiting for ever.
constexpr std::chrono::seconds kHandshakeLimit{30};
// Wait after a failed accept before trying again.
constexpr std::chrono::milliseconds kAcceptPause{100};

// Combines the lambdas below into one visitor for std::visit over the parse outcome.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The version and next transaction id are read under the lock before parsing, with "1.6" and 1
// when the session is gone; the session is looked up again each time the lock is taken because it
// may have been removed in between.
void handle_station_text(AppState& state, const std::string& id, const std::string& text,
                         const OutboundSender& own) {
  std::string version = "1.6";
  std::uint32_t tx = 1;
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      version = s->info.version;
      tx = s->nextTransactionId;
    }
  }
  ocpp::ParseOutcome parsed = ocpp::parse_frame(text);
  std::visit(Overloaded{
                 [&](ocpp::Call& call) {
                   std::string now = ocpp::now_rfc3339();
                   // The default answer uses the transaction id read above; the counter is then
                   // advanced once per CALL, whatever its action.
                   ocpp::json answer = ocpp::csms_default_answer(version, call.action, tx, now);
                   std::string reply = ocpp::build_call_result(call.id, answer);
                   {
                     std::lock_guard lock(state.sessions_mutex);
                     if (Session* s = find_session_mut(state.sessions, id)) {
                       // The incoming CALL (type 2) is logged before its CALLRESULT (type 3), so
                       // the log reads request, then reply.
                       push_frame(*s, "in", 2, call.id, call.action, std::move(call.payload),
                                  std::nullopt, std::nullopt);
                       bool seen = false;
                       // Linear scan: each action is kept once, in the order first seen.
                       for (const auto& a : s->seenActions) seen = seen || a == call.action;
                       if (!seen) s->seenActions.push_back(call.action);
                       ++s->nextTransactionId;
                       push_frame(*s, "out", 3, call.id, std::nullopt, std::move(answer),
                                  std::nullopt, std::nullopt);
                     }
                   }
                   (void)outbound_send(own, OutboundMessage::text(std::move(reply)));
                   // The reply was queued after the lock was released, and a refused send is
                   // dropped without notice.
                   emit_frames_updated(state, id);
                 },
                 [&](ocpp::CallResult& result) {
                   {
                     std::lock_guard lock(state.sessions_mutex);
                     if (Session* s = find_session_mut(state.sessions, id)) {
                       push_frame(*s, "in", 3, std::move(result.id), std::nullopt,
                                  std::move(result.payload), std::nullopt, std::nullopt);
                     }
                   }
                   emit_frames_updated(state, id);
                 },
                 [&](ocpp::CallError& error) {
                   {
                     std::lock_guard lock(state.sessions_mutex);
                     if (Session* s = find_session_mut(state.sessions, id)) {
                       // A CALLERROR (type 4) keeps its code and description as the error member
                       // and its details as the payload.
                       ocpp::json err = {{"code", error.code}, {"description", error.description}};
                       push_frame(*s, "in", 4, std::move(error.id), std::nullopt,
                                  std::move(error.details), std::move(err), std::nullopt);
                     }
                   }
                   emit_frames_updated(state, id);
                 },
                 [&](ocpp::ParseError& bad) { log_sys_note(state, id, "非法帧: " + bad.name); },
             },
             parsed);
}

// Reads the upgrade request and completes the handshake with the subprotocol
// choice. Returns the error of a failed handshake.
asio::awaitable<beast::error_code> accept_station(ServerConn& conn) {
  // The limit covers reading the request and the accept; it is lifted once the handshake completes
  // so an open connection is never cut.
  auto& stream = beast::get_lowest_layer(conn.ws);
  stream.expires_after(kHandshakeLimit);
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  // as_tuple hands the error back instead of throwing, so a failed read simply ends the handshake.
  auto [rec, n] =
      co_await http::async_read(stream, buffer, req, asio::as_tuple(asio::use_awaitable));
  (void)n;
  if (rec) co_return rec;

  // Every Sec-WebSocket-Protocol header counts, in order; operator[] sees only the first.
  std::vector<std::string_view> offered;
  auto range = req.equal_range(http::field::sec_websocket_protocol);
  for (auto it = range.first; it != range.second; ++it) {
    offered.emplace_back(it->value().data(), it->value().size());
  }
  std::optional<std::string> chosen = select_subprotocol(offered);
  // The decorator captures the choice by value; when nothing known was offered, the response
  // carries no subprotocol header.
  conn.ws.set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
    if (chosen) res.set(http::field::sec_websocket_protocol, *chosen);
  }));
  // Set before the accept so it applies from the first message.
  conn.ws.read_message_max(kMaxMessage);
  auto [aec] = co_await conn.ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
  stream.expires_never();
  co_return aec;
}

// Handshake, connect, read until the connection ends, then disconnect; the session is updated
// under the lock at each edge.
asio::awaitable<void> serve_station(AppState& state, const std::string& id, tcp::socket socket) {
  auto ex = co_await asio::this_coro::executor;
  beast::error_code ignored;
  // A failure to set keep-alive is ignored.
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  // Shared so the writer task can hold the connection as well.
  auto conn = std::make_shared<ServerConn>(ex, std::move(socket));

  if (beast::error_code hec = co_await accept_station(*conn)) {
    log_sys_note(state, id, "握手失败: " + error_text(hec));
    co_return;
  }

  // Connect: one sending end for this task, a second one in the session.
  auto [own, rx] = outbound_channel_new(ex);
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      // The session's earlier sending end, if any, is released before this connection's one takes
      // its place.
      s->outbound.reset();
      s->outbound = own;
      s->info.connected = true;
      s->info.connectedCp = s->info.cpId;
      push_sys_note(*s, "充电桩已连接");
    }
  }
  emit_session_updated(state, id);
  emit_frames_updated(state, id);

  // The callback captures plain pointers to the connection and to `own`; it is cleared before
  // either goes away.
  ServerConn* raw = conn.get();
  const OutboundSender* ownPtr = &own;
  // Pings are answered by queuing a pong through the same queue as replies, so it goes out through
  // the writer.
  conn->ws.control_callback([raw, ownPtr](websocket::frame_type kind, beast::string_view data) {
    if (kind == websocket::frame_type::ping) {
      (void)outbound_send(*ownPtr, OutboundMessage::pong(std::string(data)));
    } else if (kind == websocket::frame_type::close) {
      raw->closeSeen = true;
      raw->arm_linger();
    }
  });
  // The writer drains the queue on its own task while this coroutine reads.
  WriterHandle writer = WriterHandle::spawn(ex, conn, std::move(rx));
  conn->watch_closing();

  // Each text is handled in arrival order; the call returns once reading ends, with the error that
  // ended it.
  const beast::error_code rec = co_await read_texts(
      *conn, [&](const std::string& text) { handle_station_text(state, id, text, own); });
  std::string endNote = conn->end_note(rec, "充电桩断开连接");

  // Disconnect.
  log_sys_note(state, id, std::move(endNote));
  // Cleared before the writer is aborted and `own` is destroyed, since the callback points at
  // both.
  conn->ws.control_callback();
  writer.abort();
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      // With the session's copy released, only `own` remains as a sender.
      s->outbound.reset();
      s->info.connected = false;
      s->info.connectedCp.reset();
    }
  }
  emit_session_updated(state, id);
  conn->finish();
}

}  // namespace

// Returns an error text only when setting up the listener fails; otherwise it accepts forever.
asio::awaitable<std::optional<std::string>> run_local_csms(AppHandlePtr app, std::string id,
                                                           std::uint16_t port) {
  AppState& state = get_app_state(*app);
  auto ex = co_await asio::this_coro::executor;

  tcp::acceptor acceptor(ex);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only when the previous one succeeded, so the first error is the one reported.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  // Connections that arrive while a station is being served wait in the backlog.
  if (!ec) acceptor.listen(128, ec);
  if (ec) {
    co_return "端口 " + std::to_string(port) + " 绑定失败: " + error_text(ec);
  }
  log_sys_note(state, id, "本地 CSMS 已监听 127.0.0.1:" + std::to_string(port));

  asio::steady_timer pause(ex);
  for (;;) {
    auto [aec, socket] = co_await acceptor.async_accept(ex, asio::as_tuple(asio::use_awaitable));
    // An accept failure is logged and retried after the pause.
    if (aec) {
      log_sys_note(state, id, "接入失败: " + error_text(aec));
      // A failure that repeats at once (out of sockets) must not spin.
      pause.expires_after(kAcceptPause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    // Awaited before the next accept, so only one station is served at a time.
    co_await serve_station(state, id, std::move(socket));
  }
}

}  // namespace pylonne
