/*
 * Implements the test peers declared in the header: a WebSocket client station and a plain or TLS
 * CSMS server, each running Beast coroutines on an io_context thread of its own. Each public call
 * builds a coroutine and hands it to Loop::run, which blocks the calling thread on a future until
 * the coroutine finishes or the time-out passes, and then cancels the socket from the loop thread.
 * Link holds the stream, read buffer and pong list that both peers share; Station and CsmsImpl
 * differ only in how the stream is opened. Sending, reading and closing need a completed connect
 * or accept first; read and close give a Timeout message when no stream exists.
 */
#include "ws_peers.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "ocpp/frame.hpp"

namespace pylonne::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Header names compare case-insensitively, and the first matching header in request order wins.
std::optional<std::string> Handshake::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (beast::iequals(k, name)) return v;
  }
  return std::nullopt;
}

// Duplicates are counted, so a request carrying two Sec-WebSocket-Protocol headers gives 2 here.
std::size_t Handshake::count(const std::string& name) const {
  std::size_t n = 0;
  for (const auto& [k, v] : headers) n += beast::iequals(k, name) ? 1 : 0;
  return n;
}

namespace {

// An io_context with a thread of its own.
struct Loop {
  asio::io_context ioc{1};
  // Without the guard, run() would return as soon as the loop is idle and the thread would end
  // before any work is posted.
  asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
  // Declared last so it starts only after ioc and guard are constructed; members initialise in
  // declaration order.
  std::thread thread{[this] { ioc.run(); }};
  // Releasing the guard and stopping the context lets run() return, so the join cannot hang.
  ~Loop() {
    guard.reset();
    ioc.stop();
    thread.join();
  }

  // Runs `op` on the loop; on time-out runs `cancel` there and gives nothing.
  template <class T, class Cancel>
  std::optional<T> run(asio::awaitable<T> op, std::chrono::milliseconds timeout, Cancel cancel) {
    // An exception thrown inside `op` is stored in the future and rethrown by fut.get() on the
    // caller's thread.
    auto fut = asio::co_spawn(ioc, std::move(op), asio::use_future);
    if (fut.wait_for(timeout) == std::future_status::ready) return fut.get();
    // Cancellation is posted rather than called directly because the socket belongs to the loop
    // thread; it makes the pending operation end with an error.
    asio::post(ioc, cancel);
    // Waits up to two more seconds for the coroutine to unwind and swallows what it throws; the
    // result is discarded and the time-out still reports nothing.
    if (fut.wait_for(2s) == std::future_status::ready) {
      try {
        (void)fut.get();
      } catch (...) {
      }
    }
    return std::nullopt;
  }
};

// The part of a peer that talks over an open WebSocket stream.
template <class Ws>
struct Link {
  Loop& loop;
  std::unique_ptr<Ws> ws;
  beast::flat_buffer buffer;
  // Guards `pongs`, which the control callback fills on the loop thread while pong_list reads it
  // from the test thread.
  mutable std::mutex mutex;
  std::vector<std::string> pongs;

  explicit Link(Loop& l) : loop(l) {}

  void cancel() {
    if (!ws) return;
    beast::error_code ec;
    beast::get_lowest_layer(*ws).socket().cancel(ec);
  }

  void install_control() {
    // Beast calls this while a read or close is in progress, so a pong shows up in the list only
    // after such a call has processed it.
    ws->control_callback([this](websocket::frame_type kind, beast::string_view data) {
      if (kind == websocket::frame_type::pong) {
        std::lock_guard lock(mutex);
        pongs.emplace_back(data);
      }
    });
  }

  // The text flag is set before every write because it decides the opcode of the next message.
  asio::awaitable<bool> do_write(std::string data, bool text) {
    ws->text(text);
    auto [ec, n] =
        co_await ws->async_write(asio::buffer(data), asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return !ec;
  }

  asio::awaitable<bool> do_ping(std::string data) {
    auto [ec] = co_await ws->async_ping(websocket::ping_data(data.c_str()),
                                        asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

  // Bypasses WebSocket framing and writes the bytes straight to the TCP socket, so a test can send
  // frames Beast would never build.
  asio::awaitable<bool> do_raw(std::string bytes) {
    auto [ec, n] =
        co_await asio::async_write(beast::get_lowest_layer(*ws).socket(), asio::buffer(bytes),
                                   asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return !ec;
  }

  PeerMessage closed_message() {
    PeerMessage m;
    m.kind = PeerMessage::Kind::Closed;
    // True only when the peer's close frame carried neither a status code nor a reason.
    m.closeBodyEmpty =
        ws->reason().code == websocket::close_code::none && ws->reason().reason.empty();
    return m;
  }

  asio::awaitable<PeerMessage> do_read() {
    auto [ec, n] = co_await ws->async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)n;
    PeerMessage m;
    // websocket::error::closed means the peer's close frame arrived and the closing handshake is
    // done.
    if (ec == websocket::error::closed) co_return closed_message();
    if (ec) {
      m.kind = PeerMessage::Kind::Error;
      m.data = ec.message();
      co_return m;
    }
    m.kind = ws->got_text() ? PeerMessage::Kind::Text : PeerMessage::Kind::Binary;
    m.data = beast::buffers_to_string(buffer.data());
    // The buffer is emptied after copying so the next read does not append to this message.
    buffer.clear();
    co_return m;
  }

  asio::awaitable<PeerMessage> do_close() {
    auto [ec] = co_await ws->async_close(websocket::close_code::normal,
                                         asio::as_tuple(asio::use_awaitable));
    // async_close sends a normal close and reads until the peer's close; a closed result counts as
    // success.
    if (ec && ec != websocket::error::closed) {
      PeerMessage m;
      m.kind = PeerMessage::Kind::Error;
      m.data = ec.message();
      co_return m;
    }
    co_return closed_message();
  }

  void write(const std::string& data, bool text) {
    // The time-out is fixed at five seconds, and the outcome is dropped, so a failed or timed-out
    // write goes unreported.
    loop.run(do_write(data, text), 5s, [this] { cancel(); });
  }
  void ping(const std::string& data) {
    loop.run(do_ping(data), 5s, [this] { cancel(); });
  }
  void raw(const std::string& bytes) {
    loop.run(do_raw(bytes), 5s, [this] { cancel(); });
  }
  PeerMessage read(std::chrono::milliseconds timeout) {
    if (!ws) return {};
    // A time-out becomes a default PeerMessage, whose kind is Timeout.
    return loop.run(do_read(), timeout, [this] { cancel(); }).value_or(PeerMessage{});
  }
  PeerMessage close(std::chrono::milliseconds timeout) {
    if (!ws) return {};
    return loop.run(do_close(), timeout, [this] { cancel(); }).value_or(PeerMessage{});
  }
  std::vector<std::string> pong_list() const {
    std::lock_guard lock(mutex);
    return pongs;
  }
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// ---------------------------------------------------------------- station

struct Station::Impl {
  Loop loop;
  // Link keeps a reference to `loop`, so `loop` must be declared, and therefore constructed,
  // first.
  Link<PlainWs> link{loop};
  std::optional<std::string> selected;

  asio::awaitable<std::optional<std::string>> do_connect(std::uint16_t port, std::string target,
                                                         std::vector<std::string> protocols) {
    // Each connect builds a new stream that replaces any earlier one.
    link.ws = std::make_unique<PlainWs>(loop.ioc.get_executor());
    tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
    auto [cec] = co_await beast::get_lowest_layer(*link.ws).async_connect(
        ep, asio::as_tuple(asio::use_awaitable));
    if (cec) co_return cec.message();
    link.ws->set_option(
        websocket::stream_base::decorator([protocols](websocket::request_type& req) {
          // insert, not set, so each protocol gets a header line of its own, e.g.
          // {"ocpp2.0.1","ocpp1.6"} yields two lines.
          for (const auto& p : protocols) req.insert(http::field::sec_websocket_protocol, p);
        }));
    link.ws->read_message_max(64 * 1024 * 1024);
    websocket::response_type res;
    auto [hec] = co_await link.ws->async_handshake(res, "127.0.0.1:" + std::to_string(port), target,
                                                   asio::as_tuple(asio::use_awaitable));
    if (hec) co_return hec.message();
    auto it = res.find(http::field::sec_websocket_protocol);
    // Records the subprotocol the server chose; it stays empty when the 101 response names none.
    if (it != res.end()) selected = std::string(it->value());
    link.install_control();
    co_return std::nullopt;
  }
};

Station::Station() : impl_(std::make_unique<Impl>()) {}
Station::~Station() = default;

std::optional<std::string> Station::connect(std::uint16_t port, const std::string& target,
                                            const std::vector<std::string>& protocols,
                                            std::chrono::milliseconds timeout) {
  // Cleared first so that a failed connect does not report the previous connection's protocol.
  impl_->selected.reset();
  auto r = impl_->loop.run(impl_->do_connect(port, target, protocols), timeout,
                           [this] { impl_->link.cancel(); });
  // A time-out reports "timed out"; otherwise the error text, or nothing on success.
  if (!r) return std::string("timed out");
  return *r;
}

std::optional<std::string> Station::selected_protocol() const {
  return impl_->selected;
}
void Station::send_text(const std::string& text) {
  impl_->link.write(text, true);
}
void Station::send_binary(const std::string& data) {
  impl_->link.write(data, false);
}
void Station::ping(const std::string& data) {
  impl_->link.ping(data);
}
PeerMessage Station::read(std::chrono::milliseconds timeout) {
  return impl_->link.read(timeout);
}
std::vector<std::string> Station::pongs() const {
  return impl_->link.pong_list();
}
PeerMessage Station::close(std::chrono::milliseconds timeout) {
  return impl_->link.close(timeout);
}

void Station::send_raw_text_frame(const std::string& bytes) {
  std::string frame;
  // FIN plus the text opcode; the second byte sets the mask bit with the length in its low seven
  // bits, so a 5-byte payload gives 0x85, and only payloads up to 125 bytes fit.
  frame.push_back(static_cast<char>(0x81));
  frame.push_back(static_cast<char>(0x80 | bytes.size()));  // short frames only
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(mask, 4);
  // Client frames must be masked: payload byte i is XORed with mask byte i % 4.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    frame.push_back(static_cast<char>(bytes[i] ^ mask[i % 4]));
  impl_->link.raw(frame);
}

std::optional<std::string> Station::read_answer(const std::string& id,
                                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    PeerMessage m = read(left);
    // Anything but a text message, such as a time-out, close, error or binary message, ends the
    // search; CALLs and answers with other ids are skipped.
    if (m.kind != PeerMessage::Kind::Text) return std::nullopt;
    auto parsed = ocpp::parse_frame(m.data);
    if (auto* r = std::get_if<ocpp::CallResult>(&parsed); r && r->id == id) return m.data;
    if (auto* e = std::get_if<ocpp::CallError>(&parsed); e && e->id == id) return m.data;
  }
  return std::nullopt;
}

// Closes the socket on the loop thread without sending a close frame, so the server sees the TCP
// connection vanish.
void Station::drop() {
  auto& link = impl_->link;
  if (!link.ws) return;
  std::promise<void> done;
  asio::post(impl_->loop.ioc, [&] {
    beast::error_code ec;
    beast::get_lowest_layer(*link.ws).socket().close(ec);
    done.set_value();
  });
  done.get_future().wait_for(2s);
}

// ---------------------------------------------------------------- CSMS

struct CsmsPeer::Impl {
  // Abstract so that CsmsPeer can hold either the plain or the TLS variant behind one pointer;
  // `handshake` sits here so both fill it.
  virtual ~Impl() = default;
  virtual std::uint16_t port() const = 0;
  virtual bool accept(std::chrono::milliseconds timeout) = 0;
  virtual void write(const std::string& data, bool text) = 0;
  virtual void raw(const std::string& bytes) = 0;
  virtual void ping(const std::string& data) = 0;
  virtual PeerMessage read(std::chrono::milliseconds timeout) = 0;
  virtual PeerMessage close(std::chrono::milliseconds timeout) = 0;
  virtual std::vector<std::string> pongs() const = 0;
  Handshake handshake;
};

namespace {

template <class Ws>
struct CsmsImpl : CsmsPeer::Impl {
  Loop loop;
  Link<Ws> link{loop};
  // Binding port 0 at construction lets the OS pick a free loopback port, which port() can report
  // before accept is called.
  tcp::acceptor acceptor{loop.ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::optional<std::string> subprotocol;
  // Set only for TLS, and before accept, because make_stream reads it.
  std::shared_ptr<ssl::context> ctx;

  std::uint16_t port() const override { return acceptor.local_endpoint().port(); }

  std::unique_ptr<Ws> make_stream(tcp::socket socket) {
    if constexpr (std::is_same_v<Ws, TlsWs>) {
      return std::make_unique<Ws>(std::move(socket), *ctx);
    } else {
      return std::make_unique<Ws>(std::move(socket));
    }
  }

  // Accepts TCP, runs the TLS handshake when TLS is in use, then reads the HTTP upgrade request
  // itself so its target and headers can be recorded before async_accept answers it; any failure
  // gives false.
  asio::awaitable<bool> do_accept() {
    auto [aec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (aec) co_return false;
    link.ws = make_stream(std::move(socket));
    if constexpr (std::is_same_v<Ws, TlsWs>) {
      auto [tec] = co_await link.ws->next_layer().async_handshake(
          ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
      if (tec) co_return false;
    }
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    auto [rec, n] = co_await http::async_read(link.ws->next_layer(), buf, req,
                                              asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (rec) co_return false;
    handshake.target = std::string(req.target());
    handshake.headers.clear();
    // Headers are stored in request order, duplicates included.
    for (const auto& f : req) handshake.headers.emplace_back(f.name_string(), f.value());
    auto chosen = subprotocol;
    link.ws->set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
      // The configured subprotocol is sent whatever the client offered.
      if (chosen) res.set(http::field::sec_websocket_protocol, *chosen);
    }));
    link.ws->read_message_max(64 * 1024 * 1024);
    auto [hec] = co_await link.ws->async_accept(req, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return false;
    link.install_control();
    co_return true;
  }

  bool accept(std::chrono::milliseconds timeout) override {
    return loop
        .run(do_accept(), timeout,
             [this] {
               beast::error_code ec;
               acceptor.cancel(ec);
               link.cancel();
             })
        .value_or(false);
  }
  void write(const std::string& data, bool text) override { link.write(data, text); }
  void raw(const std::string& bytes) override { link.raw(bytes); }
  void ping(const std::string& data) override { link.ping(data); }
  PeerMessage read(std::chrono::milliseconds timeout) override { return link.read(timeout); }
  PeerMessage close(std::chrono::milliseconds timeout) override { return link.close(timeout); }
  std::vector<std::string> pongs() const override { return link.pong_list(); }
};

}  // namespace

CsmsPeer::CsmsPeer(Options options) {
  // An empty certFile means a plain server; otherwise a TLS server loading a certificate chain and
  // a PEM key, and these throwing overloads raise an exception on bad files.
  if (options.certFile.empty()) {
    auto impl = std::make_unique<CsmsImpl<PlainWs>>();
    impl->subprotocol = options.subprotocol;
    impl_ = std::move(impl);
  } else {
    auto impl = std::make_unique<CsmsImpl<TlsWs>>();
    impl->subprotocol = options.subprotocol;
    impl->ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    impl->ctx->use_certificate_chain_file(options.certFile);
    impl->ctx->use_private_key_file(options.keyFile, ssl::context::pem);
    impl_ = std::move(impl);
  }
}

CsmsPeer::~CsmsPeer() = default;
std::uint16_t CsmsPeer::port() const {
  return impl_->port();
}
bool CsmsPeer::accept(std::chrono::milliseconds timeout) {
  return impl_->accept(timeout);
}
const Handshake& CsmsPeer::handshake() const {
  return impl_->handshake;
}
void CsmsPeer::send_text(const std::string& text) {
  impl_->write(text, true);
}
void CsmsPeer::send_binary(const std::string& data) {
  impl_->write(data, false);
}
void CsmsPeer::send_raw_text_frame(const std::string& bytes) {
  std::string frame;
  frame.push_back(static_cast<char>(0x81));
  // Server frames are unmasked, so the second byte is just the length, again only up to 125; the
  // bytes go to the socket below any TLS layer, which is why this suits the plain peer only.
  frame.push_back(static_cast<char>(bytes.size()));  // short frames only
  impl_->raw(frame + bytes);
}
void CsmsPeer::ping(const std::string& data) {
  impl_->ping(data);
}
PeerMessage CsmsPeer::read(std::chrono::milliseconds timeout) {
  return impl_->read(timeout);
}
std::vector<std::string> CsmsPeer::pongs() const {
  return impl_->pongs();
}
PeerMessage CsmsPeer::close(std::chrono::milliseconds timeout) {
  return impl_->close(timeout);
}

TestCertificate make_test_certificate() {
  char tmpl[] = "/tmp/pylonne-cert-XXXXXX";
  // mkdtemp creates the directory and rewrites the X's in `tmpl` in place; `dir` points into
  // `tmpl`.
  const char* dir = ::mkdtemp(tmpl);
  if (dir == nullptr) return {};
  TestCertificate c{dir, std::string(dir) + "/cert.pem", std::string(dir) + "/key.pem"};
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=DNS:localhost -keyout " +
      c.keyFile + " -out " + c.certFile + " >/dev/null 2>&1";
  // Writes a self-signed RSA certificate valid for two days and an unencrypted key; a non-zero
  // exit gives an all-empty result, and the files are not removed here.
  if (std::system(cmd.c_str()) != 0) return {};
  return c;
}

}  // namespace pylonne::testing
