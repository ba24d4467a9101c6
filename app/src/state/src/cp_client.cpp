// The simulated charging station: connects out to a CSMS over ws:// or wss://,
// registers with a BootNotification and answers the CSMS's calls.
#include <openssl/ssl.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <variant>

#include "cp_address.hpp"
#include "ocpp/actions.hpp"
#include "ocpp/frame.hpp"
#include "ocpp/profile.hpp"
#include "ocpp/respond.hpp"
#include "session_internal.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "ws_connection.hpp"

namespace pylonne {

namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Lets std::visit take one lambda per alternative of the parse outcome.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Session fields copied once under the lock at start, so connecting and the handshake run without
// holding sessions_mutex.
struct Snapshot {
  std::string address;
  std::string version;
  std::optional<std::pair<std::string, std::string>> credentials;
};

// Queues through whatever sending end the session holds at this moment.
void send_via_session(AppState& state, const std::string& id, std::string text) {
  // The sender is copied out under the lock and used after it is released. If the session is gone
  // or has no sender, nothing is sent, and a message handed back because the receiver is gone is
  // dropped.
  std::optional<OutboundSender> sender;
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) sender = s->outbound;
  }
  if (sender) (void)outbound_send(*sender, OutboundMessage::text(std::move(text)));
}

void handle_csms_text(AppState& state, const std::string& id, const std::string& snapshotVersion,
                      const std::string& text, OutboundQueue& queue) {
  // The version and the next transaction id are read fresh for each message; the snapshot's
  // version is used only when the session has gone.
  std::string version = snapshotVersion;
  std::uint32_t tx = 1;
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      version = s->info.version;
      tx = s->nextTransactionId;
    }
  }
  ocpp::ParseOutcome parsed = ocpp::parse_frame(text);
  std::visit(
      Overloaded{
          [&](ocpp::Call& call) {
            ocpp::CallReply reply = ocpp::respond_to_call(version, call.action, call.payload, tx);
            std::string answer;
            std::optional<ocpp::json> error;
            // An error reply goes out as a CallError and is logged as type 4 with {code,
            // description}. Otherwise a CallResult goes out, with an empty object when the reply
            // has no payload.
            if (reply.error) {
              answer = ocpp::build_call_error(call.id, reply.error->code, reply.error->description);
              error = ocpp::json{{"code", reply.error->code},
                                 {"description", reply.error->description}};
            } else {
              answer = ocpp::build_call_result(
                  call.id, reply.payload ? *reply.payload : ocpp::json::object());
            }
            {
              std::lock_guard lock(state.sessions_mutex);
              if (Session* s = find_session_mut(state.sessions, id)) {
                // The incoming call and its answer are logged under one hold of the lock, so they
                // sit next to each other in this session's log. nextTransactionId advances after
                // every answered call, error replies included.
                push_frame(*s, "in", 2, call.id, call.action, std::move(call.payload), std::nullopt,
                           std::nullopt);
                std::uint8_t type = error ? 4 : 3;
                push_frame(*s, "out", type, call.id, std::nullopt, std::move(reply.payload),
                           std::move(error), std::move(reply.effect));
                ++s->nextTransactionId;
              }
            }
            // Sent after the block because send_via_session takes sessions_mutex itself; the
            // frames event is emitted outside the lock for the same lock-order reason log_sys_note
            // gives.
            send_via_session(state, id, std::move(answer));
            emit_frames_updated(state, id);
          },
          [&](ocpp::CallResult& result) {
            // An accepted call of our own marks its action as seen by the CSMS.
            std::optional<std::string> action = queue.take_pending(result.id);
            {
              std::lock_guard lock(state.sessions_mutex);
              if (Session* s = find_session_mut(state.sessions, id)) {
                // The result is logged even when no pending call of ours matches its id.
                push_frame(*s, "in", 3, std::move(result.id), std::nullopt,
                           std::move(result.payload), std::nullopt, std::nullopt);
                // Only a result that matched a pending call has an action; the scan keeps
                // seenActions free of duplicates.
                if (action) {
                  bool seen = false;
                  for (const auto& a : s->seenActions) seen = seen || a == *action;
                  if (!seen) s->seenActions.push_back(*action);
                }
              }
            }
            emit_frames_updated(state, id);
          },
          [&](ocpp::CallError& err) {
            (void)queue.take_pending(err.id);
            {
              std::lock_guard lock(state.sessions_mutex);
              if (Session* s = find_session_mut(state.sessions, id)) {
                // The error's details are logged as the payload, and its code and description as
                // the error field.
                ocpp::json e = {{"code", err.code}, {"description", err.description}};
                push_frame(*s, "in", 4, std::move(err.id), std::nullopt, std::move(err.details),
                           std::move(e), std::nullopt);
              }
            }
            emit_frames_updated(state, id);
          },
          [&](ocpp::ParseError& bad) { log_sys_note(state, id, "非法帧: " + bad.name); },
      },
      parsed);
}

// Connected: announce, start the writer, register, then read until the end.
template <class Ws>
asio::awaitable<void> run_connected(AppState& state, const std::string& id, const Snapshot& snap,
                                    std::shared_ptr<WsConnection<Ws>> conn) {
  // Both notes are logged before the session is marked connected.
  auto ex = co_await asio::this_coro::executor;
  log_sys_note(state, id, "已连接 " + snap.address);
  if (snap.credentials) log_sys_note(state, id, "已随握手请求发送 Basic 认证头");

  auto [tx, rx] = outbound_channel_new(ex);
  std::shared_ptr<OutboundQueue> queue = tx.queue();
  // Call tracking is switched on before any message can go through the queue.
  queue->track_calls();
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      // Any earlier sending end is dropped before the new one takes its place.
      s->outbound.reset();
      s->outbound = std::move(tx);
      s->info.connected = true;
    }
  }
  // The only sending end is the session's: stop_session's drop closes the queue.
  tx = OutboundSender();
  // Emitted after the table lock is released, as the emitters need.
  emit_session_updated(state, id);

  // The close callback holds a plain pointer and owns nothing. It is removed in the ending steps
  // before finish, so it cannot outlive its use.
  WsConnection<Ws>* raw = conn.get();
  conn->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) {
      raw->closeSeen = true;
      raw->arm_linger();
    }
  });
  // The writer drains the receiving end; it starts only after the session holds the sender.
  WriterHandle writer = WriterHandle::spawn(ex, conn, std::move(rx));
  conn->watch_closing();

  // Registration uses the default device values, whatever the session's profile.
  ocpp::json payload =
      ocpp::build_cp_call(snap.version, "BootNotification", ocpp::default_cp_profile());
  // One id serves both the log record and the wire text, which is what lets take_pending pair the
  // reply with its action.
  std::string msgId = ocpp::new_message_id();
  std::string text = ocpp::build_call(msgId, "BootNotification", payload);
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      push_frame(*s, "out", 2, msgId, std::string("BootNotification"), std::move(payload),
                 std::nullopt, std::nullopt);
    }
  }
  // Goes through the session's sender like every other message; if stop_session has already
  // dropped it, nothing goes out.
  send_via_session(state, id, std::move(text));
  emit_frames_updated(state, id);

  // read_texts hands each text message to the handler until the read ends; rec is the code it
  // ended with.
  const beast::error_code rec = co_await read_texts(*conn, [&](const std::string& msg) {
    handle_csms_text(state, id, snap.version, msg, *queue);
  });
  std::string endNote = conn->end_note(rec, "CSMS 关闭连接");
  log_sys_note(state, id, std::move(endNote));

  // Ending.
  conn->ws.control_callback();
  // Teardown order: the callback is removed and the writer stopped, then the session loses its
  // sending end and is marked disconnected, and only then is the connection finished.
  writer.abort();
  {
    std::lock_guard lock(state.sessions_mutex);
    if (Session* s = find_session_mut(state.sessions, id)) {
      s->outbound.reset();
      s->info.connected = false;
    }
  }
  emit_session_updated(state, id);
  conn->finish();
}

// The opening handshake; a response that picks a subprotocol fails it, since
// none was offered.
template <class Ws>
asio::awaitable<beast::error_code> ws_handshake(Ws& ws, const CpTarget& target,
                                                const std::optional<std::string>& authorization,
                                                std::string& failure) {
  // The decorator holds its own copy of the header value and sets Authorization only when
  // credentials were given. No Sec-WebSocket-Protocol is offered.
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
    if (authorization) req.set(http::field::authorization, *authorization);
  }));
  ws.read_message_max(kMaxMessage);
  websocket::response_type res;
  auto [ec] = co_await ws.async_handshake(res, target.hostHeader, target.target,
                                          asio::as_tuple(asio::use_awaitable));
  // A transport or HTTP error returns with failure left empty, so the caller falls back to
  // error_text.
  if (ec) co_return ec;
  if (res.find(http::field::sec_websocket_protocol) != res.end()) {
    failure = "the server selected a subprotocol that was not offered";
    co_return beast::error_code(websocket::error::upgrade_declined);
  }
  co_return beast::error_code{};
}

// True for IPv4 or IPv6 literal text; such hosts skip SNI, which carries host names only.
bool is_ip_literal(const std::string& host) {
  beast::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

// Returns the text that ends a failed start, or nullopt once a connection has run and ended.
// Failures before run_connected leave the session's sender and connected flag unchanged.
asio::awaitable<std::optional<std::string>> run_cp_client(AppHandlePtr app, std::string id) {
  AppState& state = get_app_state(*app);
  auto ex = co_await asio::this_coro::executor;

  Snapshot snap;
  {
    std::lock_guard lock(state.sessions_mutex);
    Session* s = find_session_mut(state.sessions, id);
    // The session was removed before the task began.
    if (s == nullptr) co_return std::string("会话不存在");
    snap.address = s->info.csmsUrl.value_or("");
    snap.version = s->info.version;
    // With a user and no stored password, the password is empty; with no user there is no
    // Authorization header.
    if (s->info.authUser) snap.credentials.emplace(*s->info.authUser, s->authPass.value_or(""));
  }

  auto prepared = prepare_cp_target(snap.address);
  if (auto* err = std::get_if<std::string>(&prepared)) co_return *err;
  const CpTarget& target = std::get<CpTarget>(prepared);
  std::optional<std::string> authorization;
  if (snap.credentials) {
    authorization = basic_auth_value(snap.credentials->first, snap.credentials->second);
  }

  const std::string fail = "连接 CSMS 失败: ";
  // Only the two schemes in lower case are known here.
  if (target.scheme != "ws" && target.scheme != "wss") {
    co_return fail + "unsupported URL scheme \"" + target.scheme + "\"";
  }

  tcp::resolver resolver(ex);
  // Resolves the host and the decimal port text together.
  auto [rec, endpoints] = co_await resolver.async_resolve(target.host, target.port,
                                                          asio::as_tuple(asio::use_awaitable));
  if (rec) co_return fail + error_text(rec);

  std::string failure;
  if (target.scheme == "ws") {
    // Plain path: TCP connect to a resolved endpoint, then the WebSocket handshake, then run until
    // the connection ends.
    auto conn = std::make_shared<WsConnection<PlainWs>>(ex, ex);
    auto [cec, ep] = co_await beast::get_lowest_layer(conn->ws).async_connect(
        endpoints, asio::as_tuple(asio::use_awaitable));
    (void)ep;
    if (cec) co_return fail + error_text(cec);
    if (auto hec = co_await ws_handshake(conn->ws, target, authorization, failure)) {
      co_return fail + (failure.empty() ? error_text(hec) : failure);
    }
    co_await run_connected(state, id, snap, std::move(conn));
    co_return std::nullopt;
  }

  // TLS path: the peer is verified against the system's default CA paths.
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  beast::error_code sec;
  ctx->set_default_verify_paths(sec);
  ctx->set_verify_mode(ssl::verify_peer);
  auto conn = std::make_shared<WsConnection<TlsWs>>(ex, ex, *ctx);
  // The connection holds the context, so the context lives as long as the stream built from it.
  conn->keepAlive = ctx;
  auto& tls = conn->ws.next_layer();
  // SNI is set only for host names; failing to set it ends the start.
  if (!is_ip_literal(target.host) &&
      SSL_ctrl(tls.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
               const_cast<char*>(target.host.c_str())) != 1) {
    co_return fail + "cannot set the TLS server name";
  }
  // The certificate must match target.host, the same text that was resolved.
  tls.set_verify_callback(ssl::host_name_verification(target.host));
  auto [cec, ep] = co_await beast::get_lowest_layer(conn->ws).async_connect(
      endpoints, asio::as_tuple(asio::use_awaitable));
  (void)ep;
  if (cec) co_return fail + error_text(cec);
  // TLS is negotiated over the TCP connection before the WebSocket handshake runs over TLS.
  auto [tec] =
      co_await tls.async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (tec) co_return fail + error_text(tec);
  if (auto hec = co_await ws_handshake(conn->ws, target, authorization, failure)) {
    co_return fail + (failure.empty() ? error_text(hec) : failure);
  }
  co_await run_connected(state, id, snap, std::move(conn));
  co_return std::nullopt;
}

}  // namespace pylonne
