/*
 * Runs the loopback listener. accept_loop gives each socket its own strand and spawns
 * serve_connection, which reads HTTP requests in turn. It serves static files, or hands an allowed
 * /ipc upgrade to an IpcClient. An IpcClient attaches itself to the BridgeApp as an event sink.
 * Its reader answers each text message through the shared Dispatcher and queues the reply. Its
 * writer coroutine drains the queue, and the steady timer wake_ serves as the wake-up signal. All
 * coroutines hold the shared Impl, so it outlives the Server object while they run.
 */
#include "bridge/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/event_queue.hpp"
#include "bridge/protocol.hpp"
#include "bridge/static_path.hpp"

namespace bridge {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Completion tokens that return the error code in a tuple instead of throwing it.
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
// The largest WebSocket message a client may send: 16 MiB.
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024;
// Each HTTP request must arrive within 30 seconds; the limit is reset before every read.
constexpr auto kHttpTimeout = std::chrono::seconds(30);

class IpcClient;

}  // namespace

// State shared by the acceptor, every connection and Server. stop() reaches it only through posted
// work on `io`.
struct Server::Impl {
  Impl(net::io_context& context, std::shared_ptr<BridgeApp> handle, ServerOptions opts)
      : io(context),
        app(std::move(handle)),
        options(std::move(opts)),
        acceptor(context),
        dispatcher(app) {}

  // Raises high_water to `depth` without a lock. A failed compare_exchange_weak reloads `seen`,
  // and the loop ends once another thread has stored a value at least as large.
  void track(std::size_t depth) {
    auto seen = high_water.load();
    while (depth > seen && !high_water.compare_exchange_weak(seen, depth)) {
    }
  }

  net::io_context& io;
  std::shared_ptr<BridgeApp> app;
  ServerOptions options;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  Dispatcher dispatcher;
  std::atomic<std::size_t> high_water{0};
  std::mutex clients_mutex;
  // Weak, so the list never keeps a closed client alive; it is read and cleared by stop().
  std::vector<std::weak_ptr<IpcClient>> clients;
};

namespace {

// One WebSocket client at /ipc. Commands run on its strand as they arrive;
// replies and events leave through its queue, written by one writer.
class IpcClient : public EventSink, public std::enable_shared_from_this<IpcClient> {
 public:
  // wake_ uses the socket's strand executor, so timer and socket work stay on one strand.
  IpcClient(tcp::socket socket, std::shared_ptr<Server::Impl> server)
      : ws_(std::move(socket)), wake_(ws_.get_executor()), server_(std::move(server)) {}

  // Called by emitters with the app lock held: it only queues and at most posts a wake-up.
  void push(const pylonne::Event& event) override { wake_if(queue_.push_event(event)); }
  void frames_changed(std::string_view session_id) override {
    wake_if(queue_.frames_changed(session_id));
  }

  // Socket and timer calls are posted onto the client's strand. Closing the socket fails the
  // pending read, which ends read_loop, and the cancel wakes the writer so it can see reading_
  // turn false.
  void close() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
      self->wake_.cancel();
    });
  }

  // The order matters: handshake, then registration as a sink and client, then the writer, then
  // reading until the socket fails. A client whose handshake fails never receives events.
  net::awaitable<void> run(http::request<http::string_body> request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxMessageBytes);
    // A whole log goes as one frame: cut into the default 4 KB fragments, a
    // browser handles each piece as a message of its own between processes.
    ws_.auto_fragment(false);
    // The handshake replies to the upgrade request that serve_connection has already read.
    auto [ec] = co_await ws_.async_accept(request, use_tuple);
    if (ec) co_return;

    server_->app->attach(weak_from_this());
    {
      std::lock_guard lock(server_->clients_mutex);
      server_->clients.push_back(weak_from_this());
    }
    net::co_spawn(ws_.get_executor(), write_loop(shared_from_this()), net::detached);
    // Once reading ends, reading_ goes false and the writer is woken to exit. The writer's own
    // shared_ptr keeps the client alive until it has finished.
    co_await read_loop();
    reading_ = false;
    wake_.cancel();
  }

 private:
  // Each message is dispatched inline on the strand, so one client's commands run one at a time in
  // arrival order. A binary message gets an error reply with id null.
  net::awaitable<void> read_loop() {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws_.async_read(buffer, use_tuple);
      if (ec) co_return;
      std::string reply =
          ws_.got_text()
              ? server_->dispatcher.handle_message(beast::buffers_to_string(buffer.data()))
              : err_reply(nullptr, "invalid message: not a text message");
      // The buffer is emptied after each message, so the next read starts fresh.
      buffer.consume(buffer.size());
      queue_.push_reply(std::move(reply));
      server_->track(queue_.size());
      // The read loop runs on the writer's strand, so it can cancel the timer directly.
      wake_.cancel();
    }
  }

  // Called from any thread; the writer is woken on its own strand, and only
  // when it has run dry.
  void wake_if(bool needed) {
    // Records the depth even when no wake-up is needed, since the queue grew either way.
    server_->track(queue_.size());
    if (!needed) return;
    // The weak capture keeps a pending wake-up from holding a closed client alive. Posting also
    // means the cancel runs on the strand only after the writer has started waiting or while it is
    // mid-write; in the mid-write case the writer pops again when the write ends.
    net::post(ws_.get_executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->wake_.cancel();
    });
  }

  // A "frames-updated" is built here, when it is its turn to go.
  static net::awaitable<void> write_loop(std::shared_ptr<IpcClient> self) {
    // reading_ is checked after each wake-up and after each sent message, so the writer ends once
    // the reader has ended.
    while (self->reading_) {
      auto next = self->queue_.pop(self->server_->app->app_state());
      if (!next) {
        // An expiry at the maximum time point never fires on its own; only a cancel ends the wait,
        // and its operation_aborted result is ignored before the next pop.
        self->wake_.expires_at(net::steady_timer::time_point::max());
        co_await self->wake_.async_wait(use_tuple);
        continue;
      }
      // The pieces as they are: a whole log is sent from the log's own blocks.
      std::vector<net::const_buffer> pieces;
      // Empty pieces are skipped so no zero-length buffer is written.
      next->for_each_piece([&](std::string_view p) {
        if (!p.empty()) pieces.emplace_back(p.data(), p.size());
      });
      self->ws_.text(true);
      // The payload goes out as one text message from its pieces, which stay valid in `next` until
      // the write ends.
      auto [ec, n] = co_await self->ws_.async_write(pieces, use_tuple);
      if (ec) {
        // The reader notices the dead socket and ends the client.
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().close(ignored);
        co_return;
      }
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer wake_;
  EventQueue queue_;
  bool reading_ = true;
  std::shared_ptr<Server::Impl> server_;
};

// A plain-text reply that keeps the request's HTTP version and keep-alive choice.
http::response<http::string_body> text_response(const http::request<http::string_body>& request,
                                                http::status status, std::string body) {
  http::response<http::string_body> response{status, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

// Only GET and HEAD are served, with status 405 for anything else. There is 404 when no static
// folder was given, when the file is missing or not regular, or when it cannot be opened, and 400
// when the path maps outside the root.
http::message_generator static_response(const ServerOptions& options,
                                        const http::request<http::string_body>& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    return text_response(request, http::status::method_not_allowed, "method not allowed\n");
  }
  if (!options.static_dir) return text_response(request, http::status::not_found, "not found\n");
  const auto path = static_file_path(*options.static_dir, request.target());
  if (!path) return text_response(request, http::status::bad_request, "bad path\n");
  std::error_code fs_error;
  if (!std::filesystem::is_regular_file(*path, fs_error)) {
    return text_response(request, http::status::not_found, "not found\n");
  }
  http::file_body::value_type body;
  beast::error_code ec;
  body.open(path->c_str(), beast::file_mode::scan, ec);
  if (ec) return text_response(request, http::status::not_found, "not found\n");

  const auto size = body.size();
  // HEAD reports the file's length but sends no body.
  if (request.method() == http::verb::head) {
    http::response<http::empty_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, content_type_of(*path));
    response.content_length(size);
    response.keep_alive(request.keep_alive());
    return response;
  }
  http::response<http::file_body> response{std::piecewise_construct,
                                           std::make_tuple(std::move(body)),
                                           std::make_tuple(http::status::ok, request.version())};
  response.set(http::field::content_type, content_type_of(*path));
  // no-store makes a browser fetch the page's files again on each load.
  response.set(http::field::cache_control, "no-store");
  response.content_length(size);
  response.keep_alive(request.keep_alive());
  return response;
}

// Browsers name the page that opens a WebSocket; only the bridge's own pages
// may drive it. Clients that are not browsers send no Origin.
bool origin_allowed(const http::request<http::string_body>& request, std::uint16_t port) {
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) return true;
  const auto suffix = ":" + std::to_string(port);
  const auto value = origin->value();
  return value == "http://127.0.0.1" + suffix || value == "http://localhost" + suffix;
}

// Serves keep-alive requests on one connection until an error, a close, or a WebSocket hand-off. A
// new parser is used per request so the 64 KiB body limit applies to each one.
net::awaitable<void> serve_connection(std::shared_ptr<Server::Impl> server, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBodyBytes);
    stream.expires_after(kHttpTimeout);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
    if (ec) break;
    auto request = parser.release();

    if (websocket::is_upgrade(request)) {
      const auto target = request.target();
      // The query is ignored, so "/ipc?x=1" counts as /ipc.
      const bool ipc = target.substr(0, target.find('?')) == "/ipc";
      if (ipc && origin_allowed(request, server->port)) {
        // The HTTP timeout is cleared because the WebSocket stream applies its own timeouts and
        // keep-alive pings from then on.
        stream.expires_never();
        auto client = std::make_shared<IpcClient>(stream.release_socket(), server);
        co_await client->run(std::move(request));
        co_return;
      }
      // A refused upgrade gets 403 on /ipc or 404 elsewhere, and the connection then closes.
      auto refusal = ipc ? text_response(request, http::status::forbidden, "origin not allowed\n")
                         : text_response(request, http::status::not_found, "not found\n");
      refusal.keep_alive(false);
      co_await http::async_write(stream, refusal, use_tuple);
      break;
    }

    http::message_generator response = static_response(server->options, request);
    const bool keep_alive = response.keep_alive();
    auto [write_ec, written] = co_await beast::async_write(stream, std::move(response), use_tuple);
    if (write_ec || !keep_alive) break;
  }
  beast::error_code ignored;
  // Only the sending side is shut down, so the peer still receives what was written.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// A failed accept is skipped and accepting goes on. The loop ends only when stop() has closed the
// acceptor.
net::awaitable<void> accept_loop(std::shared_ptr<Server::Impl> server) {
  for (;;) {
    auto [ec, socket] =
        co_await server->acceptor.async_accept(net::make_strand(server->io), use_tuple);
    if (ec == net::error::operation_aborted || !server->acceptor.is_open()) co_return;
    if (ec) continue;
    auto executor = socket.get_executor();
    net::co_spawn(executor, serve_connection(server, std::move(socket)), net::detached);
  }
}

}  // namespace

// open, bind and listen throw std::system_error on failure, which main reports.
Server::Server(net::io_context& io, std::shared_ptr<BridgeApp> app, ServerOptions options)
    : impl_(std::make_shared<Impl>(io, std::move(app), std::move(options))) {
  // Loopback only: the bridge drives real sessions and writes files.
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Read back after binding, so port 0 yields the port the system actually picked.
  impl_->port = impl_->acceptor.local_endpoint().port();
  net::co_spawn(io, accept_loop(impl_), net::detached);
}

// Only posts the shutdown; it runs when `io` next runs handlers.
Server::~Server() {
  stop();
}

std::uint16_t Server::port() const {
  return impl_->port;
}

// Posted to `io`, so this may be called from any thread, including the signal handler. Clients
// still alive are closed outside clients_mutex.
void Server::stop() {
  net::post(impl_->io, [impl = impl_] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    std::vector<std::shared_ptr<IpcClient>> live;
    {
      std::lock_guard lock(impl->clients_mutex);
      for (const auto& weak : impl->clients) {
        if (auto client = weak.lock()) live.push_back(std::move(client));
      }
      impl->clients.clear();
    }
    for (const auto& client : live) client->close();
  });
}

// The deepest queue any client has reported through track.
std::size_t Server::queue_high_water() const {
  return impl_->high_water.load();
}

}  // namespace bridge
