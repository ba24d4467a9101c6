/*
 * Implements the deadline-bound WebSocket test client over Boost.Beast by driving a private
 * io_context one handler at a time. Each call starts one async operation whose handler stores its
 * error code in a local optional. run_until then pumps the context until that optional is set or
 * the deadline passes, and check turns a set error into an exception. The constructor must connect
 * before it handshakes, and connect_retrying repeats that whole constructor.
 */
#include "ws_test_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>
#include <stdexcept>
#include <thread>

namespace bridge::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct WsTestClient::Impl {
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};

  // Runs the started operation until `done`, or throws at the deadline.
  template <class Done>
  void run_until(Done done, std::chrono::milliseconds within, const char* what) {
    // A context that earlier ran out of work stays stopped, and without restart run_one_until
    // would return at once.
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
      // When no handler ran before the deadline, closing the socket makes the pending operation
      // fail, and its handler, which writes to the caller's stack locals, gets up to a second to
      // run before the throw unwinds them.
      if (io.run_one_until(deadline) == 0 && !done()) {
        beast::get_lowest_layer(ws).close();
        io.restart();
        io.run_for(1s);
        throw std::runtime_error(std::string("timed out: ") + what);
      }
    }
  }

  void check(const beast::error_code& ec, const char* what) {
    if (ec) throw std::runtime_error(std::string(what) + ": " + ec.message());
  }
};

WsTestClient::WsTestClient(std::uint16_t port, Options options) : impl_(std::make_unique<Impl>()) {
  auto& ws = impl_->ws;
  // An empty optional, not a zero error code, marks the operation as still pending.
  std::optional<beast::error_code> result;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  beast::get_lowest_layer(ws).async_connect(endpoint, [&](beast::error_code ec) { result = ec; });
  impl_->run_until([&] { return result.has_value(); }, 5s, "connect");
  impl_->check(*result, "connect");

  // The decorator edits the upgrade request, so it is set before the handshake and copies options,
  // since it outlives this constructor.
  ws.set_option(websocket::stream_base::decorator([options](websocket::request_type& req) {
    if (!options.subprotocol.empty()) {
      req.set(beast::http::field::sec_websocket_protocol, options.subprotocol);
    }
    if (!options.origin.empty()) req.set(beast::http::field::origin, options.origin);
  }));
  ws.read_message_max(64 * 1024 * 1024);
  result.reset();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ws.async_handshake(host, options.target, [&](beast::error_code ec) { result = ec; });
  impl_->run_until([&] { return result.has_value(); }, 5s, "handshake");
  impl_->check(*result, "handshake");
}

WsTestClient::~WsTestClient() = default;

std::unique_ptr<WsTestClient> WsTestClient::connect_retrying(std::uint16_t port, Options options,
                                                             std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    try {
      // Retries every 20ms and rethrows the last failure once past the deadline; one attempt can
      // itself take up to ten seconds.
      return std::make_unique<WsTestClient>(port, options);
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(20ms);
    }
  }
}

void WsTestClient::send(const std::string& text, std::chrono::milliseconds within) {
  std::optional<beast::error_code> result;
  impl_->ws.text(true);
  impl_->ws.async_write(net::buffer(text), [&](beast::error_code ec, std::size_t) { result = ec; });
  impl_->run_until([&] { return result.has_value(); }, within, "send");
  impl_->check(*result, "send");
}

std::string WsTestClient::receive(std::chrono::milliseconds within) {
  beast::flat_buffer buffer;
  std::optional<beast::error_code> result;
  impl_->ws.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
  impl_->run_until([&] { return result.has_value(); }, within, "receive");
  impl_->check(*result, "receive");
  return beast::buffers_to_string(buffer.data());
}

void WsTestClient::close(std::chrono::milliseconds within) {
  std::optional<beast::error_code> result;
  // The close result is not checked, so only a timeout throws here.
  impl_->ws.async_close(websocket::close_code::normal, [&](beast::error_code ec) { result = ec; });
  impl_->run_until([&] { return result.has_value(); }, within, "close");
}

std::uint16_t free_port() {
  net::io_context io;
  // Port 0 lets the system choose; the acceptor closes on return, so another process can take the
  // port.
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace bridge::testing
