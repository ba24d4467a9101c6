/*
 * Runs a scripted OCPP station in a forked child process. The child loops in serve, reading one
 * text request per line, handing it to a Station and writing one answer line back. The parent
 * wraps each request in StationProcess, so every call blocks until the child answers. A Station
 * owns a single io_context and at most one WebSocket. Its calls method runs a writer coroutine, a
 * reader coroutine and a timeout timer together. The time of the last answer crosses the pipe as a
 * raw steady-clock tick count.
 */
#include "station.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pylonne::bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Ws = websocket::stream<tcp::socket>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Completion errors come back inside a tuple instead of being thrown, so each coroutine can record
// a failure and stop.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Reads one byte at a time, stopping at a newline, end of file or error; at end of file the line
// comes back empty or partial.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Retries short writes until the whole line is out, and gives up silently on an error.
void write_line(int fd, const std::string& line) {
  const std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Words of hexadecimal digits, as a body of logged data tends to be.
std::string filler(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  // Fixed-seed xorshift, so every run sends the same text; each word is nine characters, so 10
  // bytes come out as eight hex digits, a space and one more digit.
  std::uint32_t x = 2463534242u;
  while (text.size() < bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    char word[16];
    std::snprintf(word, sizeof word, "%08x ", x);
    text += word;
  }
  text.resize(bytes);
  return text;
}

std::string call_text(const std::string& id, std::size_t payload_bytes) {
  if (payload_bytes == 0) return R"([2,")" + id + R"(","Heartbeat",{}])";
  // The data opens with the call's id, so the page's line of it can be found.
  return R"([2,")" + id + R"(","DataTransfer",{"vendorId":"Bench","data":")" + id + " " +
         filler(payload_bytes) + "\"}]";
}

// The station's side: one connection at a time, driven by lines on `in`.
class Station {
 public:
  std::string connect(std::uint16_t port, const std::string& cp_id) {
    ws_ = std::make_unique<Ws>(ioc_);
    beast::error_code ec;
    ws_->next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return "err " + ec.message();
    // The handshake and the close wait for the CSMS a bounded time.
    timeval limit{5, 0};
    ::setsockopt(ws_->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws_->set_option(websocket::stream_base::decorator([](websocket::request_type& r) {
      r.set(beast::http::field::sec_websocket_protocol, "ocpp1.6");
    }));
    // Zero lifts the size limit on incoming messages.
    ws_->read_message_max(0);
    ws_->handshake("127.0.0.1", "/" + cp_id, ec);
    if (ec) return "err " + ec.message();
    ws_->text(true);
    return "ok";
  }

  std::string close() {
    if (!ws_) return "ok";
    beast::error_code ec;
    ws_->close(websocket::close_code::normal, ec);
    // Reads until the CSMS's close frame ends the handshake.
    beast::flat_buffer buffer;
    while (!ec) ws_->read(buffer, ec);
    ws_.reset();
    return "ok";
  }

  // Writes every call at once and reads as many answers (frames of type 3 or
  // 4; a CALL of the CSMS is left unanswered).
  std::string calls(std::size_t n, const std::string& prefix, std::size_t payload_bytes,
                    const std::string& action, int limit_s) {
    if (!ws_) return "err not connected";
    std::vector<std::string> texts;
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      // With n of 3 and prefix "a" the ids are a-0, a-1 and a-2; a single call uses the prefix
      // alone.
      const std::string id = n == 1 ? prefix : prefix + "-" + std::to_string(i);
      texts.push_back(action == "boot"
                          ? R"([2,")" + id +
                                R"(","BootNotification",{"chargePointVendor":"Peer","chargePointModel":"Window"}])"
                          : call_text(id, payload_bytes));
    }
    std::string failure;
    Clock::time_point last{};
    asio::steady_timer timer(ioc_, std::chrono::seconds(limit_s));
    // On expiry the socket is cancelled, so pending reads and writes end with an error; a
    // cancelled timer returns early.
    timer.async_wait([&](beast::error_code ec) {
      if (ec) return;
      failure = "no answers within " + std::to_string(limit_s) + " s";
      ws_->next_layer().cancel();
    });
    asio::co_spawn(
        ioc_,
        [&]() -> asio::awaitable<void> {
          for (const auto& text : texts) {
            auto [ec, sent] = co_await ws_->async_write(asio::buffer(text), use_tuple);
            if (ec) {
              if (failure.empty()) failure = "write: " + ec.message();
              co_return;
            }
          }
        },
        asio::detached);
    asio::co_spawn(
        ioc_,
        [&]() -> asio::awaitable<void> {
          beast::flat_buffer buffer;
          std::size_t answers = 0;
          // Only frames that start with "[3," or "[4," are counted; any other frame is read and
          // dropped.
          while (answers < n) {
            auto [ec, got] = co_await ws_->async_read(buffer, use_tuple);
            if (ec) {
              if (failure.empty()) failure = "read: " + ec.message();
              timer.cancel();
              co_return;
            }
            const auto* data = static_cast<const char*>(buffer.data().data());
            const std::string_view text(data, buffer.size());
            if (text.starts_with("[3,") || text.starts_with("[4,")) ++answers;
            buffer.clear();
          }
          last = Clock::now();
          timer.cancel();
        },
        asio::detached);
    // The restart is needed because the previous run left the context stopped.
    ioc_.restart();
    // Returns once both coroutines and the timer have no work left.
    ioc_.run();
    if (!failure.empty()) return "err " + failure;
    return "done " + std::to_string(last.time_since_epoch().count());
  }

 private:
  asio::io_context ioc_{1};
  std::unique_ptr<Ws> ws_;
};

// Any verb other than connect, close or calls, including "quit" or the empty line seen at end of
// file, ends the child through _Exit, without running destructors.
[[noreturn]] void serve(int in, int out) {
  Station station;
  for (;;) {
    std::istringstream request(read_line(in));
    std::string verb;
    request >> verb;
    std::string answer;
    try {
      if (verb == "connect") {
        std::uint16_t port = 0;
        std::string cp_id;
        request >> port >> cp_id;
        answer = station.connect(port, cp_id);
      } else if (verb == "close") {
        answer = station.close();
      } else if (verb == "calls") {
        std::size_t n = 0;
        std::size_t bytes = 0;
        std::string prefix;
        std::string action;
        // Sixty seconds applies when the request leaves out the limit.
        int limit_s = 60;
        request >> n >> prefix >> bytes >> action >> limit_s;
        answer = station.calls(n, prefix, bytes, action, limit_s);
      } else {
        std::_Exit(0);
      }
    } catch (const std::exception& e) {
      answer = std::string("err ") + e.what();
    }
    write_line(out, answer);
  }
}

}  // namespace

StationProcess::StationProcess() {
  int down[2];
  int up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The child never gets past this branch, because serve never returns.
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    serve(down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
}

// Asks the child to quit, polls for it for up to 50 × 100 ms = 5 s, then kills it and reaps it.
StationProcess::~StationProcess() {
  write_line(to_child_, "quit");
  ::close(to_child_);
  ::close(from_child_);
  int status = 0;
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

// One request line, then blocks until the child's answer line.
std::string StationProcess::ask(const std::string& line) {
  write_line(to_child_, line);
  return read_line(from_child_);
}

std::optional<std::string> StationProcess::connect(std::uint16_t port, const std::string& cp_id) {
  const std::string answer = ask("connect " + std::to_string(port) + " " + cp_id);
  if (answer == "ok") return std::nullopt;
  return answer;
}

void StationProcess::close() { ask("close"); }

std::optional<Clock::time_point> StationProcess::calls(std::size_t n, const std::string& id_prefix,
                                                       std::size_t payload_bytes,
                                                       std::chrono::seconds limit) {
  const std::string answer = ask("calls " + std::to_string(n) + " " + id_prefix + " " +
                                 std::to_string(payload_bytes) + " call " +
                                 std::to_string(limit.count()));
  if (!answer.starts_with("done ")) {
    std::fprintf(stderr, "station: %s\n", answer.c_str());
    return std::nullopt;
  }
  // The text after "done " is the tick count that the child printed.
  return Clock::time_point(Clock::duration(std::stoll(answer.substr(5))));
}

bool StationProcess::boot() {
  // One BootNotification with id "boot" and a 20-second limit.
  return ask("calls 1 boot 0 boot 20").starts_with("done ");
}

}  // namespace pylonne::bench
