#pragma once
// What the local CSMS and the charge-point client share about one live
// WebSocket connection: the stream, the linger that ends a closing handshake
// whose TCP end never comes, and the writer task. Everything of one connection
// runs on one strand.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "outbound_queue.hpp"

namespace pylonne {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// Accepted WebSocket message size; a larger one ends the connection.
inline constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;
// How long a finished closing handshake may wait for the peer's TCP end.
inline constexpr std::chrono::seconds kCloseLinger{5};
// How often an open connection is checked for a closing handshake the library
// began on its own.
inline constexpr std::chrono::seconds kClosingCheck{1};

template <class Ws>
struct WsConnection : std::enable_shared_from_this<WsConnection<Ws>> {
  template <class... Args>
  explicit WsConnection(const asio::any_io_executor& ex, Args&&... args)
      : ws(std::forward<Args>(args)...), linger(ex), watch(ex) {}

  Ws ws;
  asio::steady_timer linger;
  asio::steady_timer watch;
  std::shared_ptr<void> keepAlive;  // what the stream refers to (a TLS context)
  bool closeSeen = false;           // the peer's close frame has arrived
  bool closeSent = false;           // our Close has been handed to the library
  bool lingerArmed = false;
  bool lingerFired = false;

  // Closes the socket if the connection is still around after the linger.
  void arm_linger() {
    if (lingerArmed) return;
    lingerArmed = true;
    linger.expires_after(kCloseLinger);
    linger.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      auto& sock = beast::get_lowest_layer(self->ws).socket();
      if (!sock.is_open()) return;
      self->lingerFired = true;
      beast::error_code ignored;
      sock.close(ignored);
    });
  }

  // When the read fails the connection itself (invalid UTF-8, a message over
  // the limit), the library sends its Close and then waits inside that read for
  // the peer's TCP end with no time limit; its own closing timeout is not armed
  // on that path. The stream only shows it by no longer being open, so look now
  // and then while the read side runs, and start the linger once it is closing.
  void watch_closing() {
    watch.expires_after(kClosingCheck);
    watch.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      if (!self->ws.is_open()) {
        self->arm_linger();
        return;
      }
      self->watch_closing();
    });
  }

  // Whether a read that ended with `ec` ended the stream in a closing
  // handshake. Once our Close is out the library may finish the handshake
  // inside the close operation; the pending read then only learns that it was
  // aborted.
  bool closed_cleanly(const beast::error_code& ec) const {
    if (ec == websocket::error::closed || closeSeen) return true;
    return closeSent && !lingerFired && ec == asio::error::operation_aborted;
  }

  // The note for a read that ended the connection with `ec`; `cleanNote`
  // when the peer or we closed it with a closing handshake.
  std::string end_note(const beast::error_code& ec, std::string_view cleanNote) const;

  // Stops the timers once the read side has ended.
  void finish() {
    linger.cancel();
    watch.cancel();
  }
};

// The connection's only writer: one message fully written before the next.
template <class Ws>
asio::awaitable<void> outbound_writer(std::shared_ptr<WsConnection<Ws>> conn, OutboundReceiver rx) {
  try {
    for (;;) {
      std::optional<OutboundMessage> next = co_await rx.next();
      if (!next) break;
      beast::error_code ec;
      switch (next->kind) {
        case OutboundMessage::Kind::Text: {
          conn->ws.text(true);
          auto [wec, n] = co_await conn->ws.async_write(asio::buffer(next->data),
                                                        asio::as_tuple(asio::use_awaitable));
          (void)n;
          ec = wec;
          break;
        }
        case OutboundMessage::Kind::Pong: {
          websocket::ping_data data(
              next->data.data(),
              std::min<std::size_t>(next->data.size(), websocket::ping_data::static_capacity));
          auto [wec] = co_await conn->ws.async_pong(data, asio::as_tuple(asio::use_awaitable));
          ec = wec;
          break;
        }
        case OutboundMessage::Kind::Close: {
          // A peer that never answers the Close must not hold the connection.
          conn->arm_linger();
          conn->closeSent = true;
          auto [wec] = co_await conn->ws.async_close(websocket::close_reason{},
                                                     asio::as_tuple(asio::use_awaitable));
          ec = wec;
          break;
        }
      }
      if (ec) break;
    }
  } catch (const std::exception&) {
    // Aborted by the read side, or the write side failed: end quietly.
  }
}

// The writer task and the signal that aborts it; abort() must run on the
// connection's strand.
class WriterHandle {
 public:
  template <class Ws>
  static WriterHandle spawn(const asio::any_io_executor& strand,
                            std::shared_ptr<WsConnection<Ws>> conn, OutboundReceiver rx) {
    WriterHandle h;
    h.signal_ = std::make_shared<asio::cancellation_signal>();
    // The completion handler keeps the signal alive for as long as the writer runs.
    asio::co_spawn(
        strand, outbound_writer<Ws>(std::move(conn), std::move(rx)),
        asio::bind_cancellation_slot(h.signal_->slot(), [sig = h.signal_](std::exception_ptr) {}));
    return h;
  }

  void abort() {
    if (signal_) signal_->emit(asio::cancellation_type::terminal);
    signal_.reset();
  }

 private:
  std::shared_ptr<asio::cancellation_signal> signal_;
};

// The note text of an error of the library.
inline std::string error_text(const beast::error_code& ec) {
  return ec.message();
}

// Reads until the connection ends, handing each text message to `onText`
// (binary messages are ignored); returns the error that ended the reads.
template <class Ws, class OnText>
asio::awaitable<beast::error_code> read_texts(WsConnection<Ws>& conn, OnText onText) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await conn.ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return ec;
    if (conn.ws.got_text()) onText(beast::buffers_to_string(buffer.data()));
    buffer.clear();
  }
}

template <class Ws>
std::string WsConnection<Ws>::end_note(const beast::error_code& ec,
                                       std::string_view cleanNote) const {
  if (closed_cleanly(ec)) return std::string(cleanNote);
  // The linger closed the socket under the read, so the read's own error says
  // nothing useful.
  if (lingerFired) return "连接中断: " + error_text(beast::error::timeout);
  return "连接中断: " + error_text(ec);
}

}  // namespace pylonne
