// The bridge host as the page's developers run it: a separate process with a
// local CSMS session, a station flooding it on loopback and a page client on
// /ipc. Measures how fast the station is answered, how soon the page holds the
// complete log, and how much memory a long log costs, against a plain Beast
// echo server measured in the same run.
//
//   bridge_bench [--bridge PATH] [--calls N] [--log-calls N] [--only a|b|c]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ocpp/json.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Ws = websocket::stream<tcp::socket>;
using namespace std::chrono_literals;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// --- the bridge host process -------------------------------------------------

class BridgeProcess {
 public:
  explicit BridgeProcess(const std::string& path) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string port_arg = "0";
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("--port"),
                            port_arg.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start " + path);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // "listening on 127.0.0.1:P"
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("bridge host said: " + line);
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  }
  ~BridgeProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  std::uint16_t port() const { return port_; }

  // Resident set size, from /proc.
  std::size_t rss_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
      if (key == "VmRSS:") {
        std::size_t kib = 0;
        status >> kib;
        return kib * 1024;
      }
      status.ignore(1 << 20, '\n');
    }
    return 0;
  }

 private:
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
};

// --- WebSocket clients -------------------------------------------------------

std::unique_ptr<Ws> connect_ws(asio::io_context& ioc, std::uint16_t port, const std::string& target,
                               const std::string& subprotocol) {
  const auto deadline = Clock::now() + 5s;
  for (;;) {
    auto ws = std::make_unique<Ws>(ioc);
    beast::error_code ec;
    ws->next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec) {
      ws->set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& r) {
        if (!subprotocol.empty()) r.set(beast::http::field::sec_websocket_protocol, subprotocol);
      }));
      ws->read_message_max(0);
      ws->handshake("127.0.0.1", target, ec);
      if (!ec) {
        ws->text(true);
        return ws;
      }
    }
    if (Clock::now() > deadline) throw std::runtime_error("cannot connect to " + target);
    std::this_thread::sleep_for(10ms);
  }
}

// The page: calls commands, then reads every message in a thread of its own
// and notes when the newest "frames-updated" holds a given record.
class Page {
 public:
  explicit Page(std::uint16_t port) : ws_(connect_ws(ioc_, port, "/ipc", "")) {}
  ~Page() { stop(); }

  ocpp::json call(const std::string& cmd, const ocpp::json& args) {
    const int id = ++last_id_;
    ws_->write(asio::buffer(ocpp::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump()));
    for (;;) {
      beast::flat_buffer buffer;
      ws_->read(buffer);
      auto message = ocpp::json::parse(beast::buffers_to_string(buffer.data()));
      if (message.value("id", -1) != id) continue;
      if (!message.contains("ok")) throw std::runtime_error(cmd + ": " + message.dump());
      return message["ok"];
    }
  }

  // From now on every message is read; `marker` is what the newest list must hold.
  void read_everything(std::string marker) {
    marker_ = std::move(marker);
    reader_ = std::thread([this] {
      const std::string_view prefix = R"({"event":"frames-updated","payload":)";
      beast::flat_buffer buffer;
      for (;;) {
        beast::error_code ec;
        buffer.clear();
        ws_->read(buffer, ec);
        if (ec) return;
        // Read in place: the page, not the bench, should be the one to copy.
        const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        if (!text.starts_with(prefix)) continue;
        ++lists_;
        bytes_ += text.size();
        // The record sought is the last one of the list, a few hundred bytes from the end.
        const std::size_t from = text.size() > 4096 ? text.size() - 4096 : 0;
        if (!complete_ && text.find(marker_, from) != std::string_view::npos) {
          last_ = std::string(text);
          complete_at_ = Clock::now();
          complete_ = true;
        }
      }
    });
  }

  // Waits until the newest list holds the marker; when, or nothing.
  std::optional<Clock::time_point> wait_complete(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!complete_) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
    return complete_at_;
  }

  // The payload of the complete list.
  ocpp::json last_payload() const { return ocpp::json::parse(last_)["payload"]; }
  std::size_t last_payload_bytes() const {
    const std::string prefix = R"({"event":"frames-updated","payload":)";
    return last_.size() - prefix.size() - 1;
  }
  std::size_t lists() const { return lists_; }
  std::size_t bytes() const { return bytes_; }

  void stop() {
    if (!reader_.joinable()) return;
    beast::error_code ignored;
    ws_->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    reader_.join();
  }

 private:
  asio::io_context ioc_;
  std::unique_ptr<Ws> ws_;
  int last_id_ = 0;
  std::thread reader_;
  std::string marker_;
  std::atomic<bool> complete_{false};
  Clock::time_point complete_at_;
  std::string last_;
  std::atomic<std::size_t> lists_{0};
  std::atomic<std::size_t> bytes_{0};
};

// Writes every call at once and reads as many answers; the time from the
// first write to the last answer.
Clock::time_point pipeline(asio::io_context& ioc, Ws& ws, const std::vector<std::string>& calls,
                           Clock::time_point& start) {
  Clock::time_point last;
  const auto rethrow = [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  };
  start = Clock::now();
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        for (const auto& call : calls) {
          auto [ec, n] = co_await ws.async_write(asio::buffer(call), use_tuple);
          if (ec) throw std::runtime_error("write: " + ec.message());
        }
      },
      rethrow);
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        beast::flat_buffer buffer;
        for (std::size_t i = 0; i < calls.size(); ++i) {
          auto [ec, n] = co_await ws.async_read(buffer, use_tuple);
          if (ec) throw std::runtime_error("read: " + ec.message());
          buffer.clear();
        }
        last = Clock::now();
      },
      rethrow);
  ioc.restart();
  ioc.run();
  return last;
}

// `n` round trips one after another; how many were made.
std::size_t sequential(Ws& ws, const std::string& call, std::size_t n) {
  beast::flat_buffer buffer;
  for (std::size_t i = 0; i < n; ++i) {
    ws.write(asio::buffer(call));
    ws.read(buffer);
    buffer.clear();
  }
  return n;
}

std::vector<std::string> heartbeats(std::size_t n) {
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < n; ++i) {
    calls.push_back(R"([2,"hb-)" + std::to_string(i) + R"(","Heartbeat",{}])");
  }
  return calls;
}

std::vector<std::string> meter_values(std::size_t n) {
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < n; ++i) {
    calls.push_back(R"([2,"mv-)" + std::to_string(i) +
                    R"(","MeterValues",{"connectorId":1,"meterValue":[{"timestamp":)"
                    R"("2026-01-01T00:00:00+00:00","sampledValue":[{"value":"1250"}]}]}])");
  }
  return calls;
}

// The sorted-key start of the answer record of the call with this id.
std::string answer_marker(const std::string& id) {
  return R"("dir":"out","frameType":3,"id":")" + id + '"';
}

// --- the echo server -----------------------------------------------------------

class EchoServer {
 public:
  EchoServer() : acceptor_(ioc_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    asio::co_spawn(ioc_, accept(), asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~EchoServer() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
      if (ec) co_return;
      asio::co_spawn(ioc_, echo(std::move(socket)), asio::detached);
    }
  }
  static asio::awaitable<void> echo(tcp::socket socket) {
    Ws ws(std::move(socket));
    auto [ec] = co_await ws.async_accept(use_tuple);
    beast::flat_buffer buffer;
    while (!ec) {
      auto [rec, n] = co_await ws.async_read(buffer, use_tuple);
      if (rec) break;
      ws.text(ws.got_text());
      auto [wec, m] = co_await ws.async_write(buffer.data(), use_tuple);
      buffer.clear();
      ec = wec;
    }
  }

  asio::io_context ioc_{1};
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// --- a session on the bridge host ----------------------------------------------

std::uint16_t free_port() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

struct Bench {
  BridgeProcess bridge;
  asio::io_context ioc;
  std::optional<Page> page;
  std::string session;
  std::unique_ptr<Ws> station;

  explicit Bench(const std::string& path) : bridge(path) {
    page.emplace(bridge.port());
    const std::uint16_t port = free_port();
    session = page->call("create_session", {{"mode", "csms"},
                                            {"version", "1.6"},
                                            {"cpId", "CP-BENCH"},
                                            {"port", port},
                                            {"csmsUrl", ""},
                                            {"authUser", ""},
                                            {"authPass", ""}})["info"]["id"];
    page->call("start_session", {{"id", session}});
    station = connect_ws(ioc, port, "/CP-BENCH", "ocpp1.6");
  }
};

struct Options {
  std::string bridge = BRIDGE_HOST_PATH;
  std::size_t calls = 20000;
  std::size_t log_calls = 50000;
  std::string only;  // one part, for profiling it
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--bridge") o.bridge = argv[i + 1];
    if (arg == "--calls") o.calls = std::stoul(argv[i + 1]);
    if (arg == "--log-calls") o.log_calls = std::stoul(argv[i + 1]);
    if (arg == "--only") o.only = argv[i + 1];
  }
  return o;
}

int count_action(const ocpp::json& frames, const std::string& action) {
  int n = 0;
  for (const auto& f : frames) n += f.value("action", "") == action;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure shows as soon as it is measured, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parse(argc, argv);
  std::printf("bridge_bench: the bridge host (%s) on loopback against a plain Beast echo\n",
              options.bridge.c_str());
  const auto hb = heartbeats(options.calls);
  const std::string one_call = R"([2,"seq","Heartbeat",{}])";

  // The plain echo, pipelined and one after another.
  double echo_pipelined = 0;
  double echo_sequential = 0;
  {
    EchoServer echo;
    asio::io_context ioc;
    auto ws = connect_ws(ioc, echo.port(), "/", "");
    Clock::time_point start;
    const auto last = pipeline(ioc, *ws, hb, start);
    echo_pipelined = static_cast<double>(hb.size()) / seconds(last - start);
    const auto start_sequential = Clock::now();
    echo_sequential = static_cast<double>(sequential(*ws, one_call, 20000)) /
                      seconds(Clock::now() - start_sequential);
  }
  std::printf("  echo: %.0f pipelined round trips/s, %.0f sequential round trips/s\n",
              echo_pipelined, echo_sequential);

  const auto part = [&](const char* name) { return options.only.empty() || options.only == name; };

  // (a) A page on /ipc reading every event.
  if (part("a")) {
    Bench b(options.bridge);
    b.page->read_everything(answer_marker("hb-" + std::to_string(hb.size() - 1)));
    Clock::time_point start;
    const auto last = pipeline(b.ioc, *b.station, hb, start);
    const double rate = static_cast<double>(hb.size()) / seconds(last - start);
    const auto complete = b.page->wait_complete(120s);
    b.page->stop();
    std::printf(
        "  %zu Heartbeat CALLs pipelined, a page reading every event: %.0f answered/s "
        "(%.2fx echo)\n",
        hb.size(), rate, rate / echo_pipelined);
    if (complete) {
      const auto frames = b.page->last_payload()["frames"];
      // The page may hold the last answer's record before the station holds the answer.
      std::printf(
          "    the page held the complete list %.3f s after the last answer "
          "(%zu records, %d Heartbeat CALLs); %zu lists, %.1f MB received\n",
          std::max(0.0, seconds(*complete - last)), frames.size(),
          count_action(frames, "Heartbeat"), b.page->lists(),
          static_cast<double>(b.page->bytes()) / 1e6);
    } else {
      std::printf("    the page never held the complete list\n");
    }
  }

  // (b) No page attached while the station floods.
  if (part("b")) {
    Bench b(options.bridge);
    b.page.reset();
    Clock::time_point start;
    const auto last = pipeline(b.ioc, *b.station, hb, start);
    const double rate = static_cast<double>(hb.size()) / seconds(last - start);
    std::printf("  %zu Heartbeat CALLs pipelined, no page attached: %.0f answered/s (%.2fx echo)\n",
                hb.size(), rate, rate / echo_pipelined);
  }

  // (c) Sequential round trips at an empty log and at a long one, and the
  // memory of the long one; the page reads every event throughout, but the
  // long log is filled while it reads nothing.
  if (part("c")) {
    Bench b(options.bridge);
    const std::size_t idle_rss = b.bridge.rss_bytes();
    const auto mv = meter_values(options.log_calls);
    // b.page gives the commands; the reader reads every event.
    std::optional<Page> reader(std::in_place, b.bridge.port());
    reader->read_everything("never");
    // Rounds of round trips, each from an empty log (it grows by two records a trip).
    const auto rounds = [&](bool clear) {
      Clock::duration spent{};
      std::size_t trips = 0;
      for (int round = 0; round < 10; ++round) {
        if (clear) b.page->call("clear_frames", {{"id", b.session}});
        const auto start = Clock::now();
        trips += sequential(*b.station, one_call, 2000);
        spent += Clock::now() - start;
      }
      return static_cast<double>(trips) / seconds(spent);
    };
    const double empty_rate = rounds(true);

    // The long log is filled while the reader reads nothing.
    reader.emplace(b.bridge.port());
    b.page->call("clear_frames", {{"id", b.session}});
    Clock::time_point start;
    const auto last = pipeline(b.ioc, *b.station, mv, start);
    const double fill_rate = static_cast<double>(mv.size()) / seconds(last - start);
    std::this_thread::sleep_for(500ms);
    const std::size_t filled_rss = b.bridge.rss_bytes();
    reader->read_everything(answer_marker("mv-" + std::to_string(mv.size() - 1)));
    const auto complete = reader->wait_complete(600s);
    std::this_thread::sleep_for(500ms);
    const std::size_t rss = b.bridge.rss_bytes();
    std::printf(
        "  %zu MeterValues CALLs pipelined, a page reading nothing until the end: "
        "%.0f answered/s\n",
        mv.size(), fill_rate);
    if (complete) {
      const auto frames = reader->last_payload()["frames"];
      const std::size_t bytes = reader->last_payload_bytes();
      std::printf(
          "    memory: bridge host resident %.1f MB holding %zu records whose "
          "frames-updated text is %.1f MB: %.2fx\n",
          static_cast<double>(rss) / 1e6, frames.size(), static_cast<double>(bytes) / 1e6,
          static_cast<double>(rss) / static_cast<double>(bytes));
      std::printf(
          "    (resident %.1f MB with an empty log, %.1f MB before the page read the list)\n",
          static_cast<double>(idle_rss) / 1e6, static_cast<double>(filled_rss) / 1e6);
    } else {
      std::printf("    the page never held the complete list\n");
    }
    const double long_rate = rounds(false);
    std::printf(
        "  sequential round trips, a page reading every event: %.0f/s at an empty log, "
        "%.0f/s at %zu records (%.2fx); echo %.0f/s\n",
        empty_rate, long_rate, 2 * mv.size(), long_rate / empty_rate, echo_sequential);
  }
  return 0;
}
