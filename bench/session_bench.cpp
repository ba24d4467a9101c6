// Costs of the session layer: building one "frames-updated" of a long log, and
// the local CSMS answering a station's CALLs, against a plain Beast echo server
// on the same machine in the same run.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"
#include "state/events.hpp"
#include "state/session_task.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace pylonne;

// A shell with no receiver attached: events are counted and dropped.
class SinkHandle : public AppHandle {
 public:
  AppState state;
  std::atomic<std::size_t> events{0};
  AppState& app_state() override { return state; }
  std::optional<std::string> emit(Event) override {
    ++events;
    return std::nullopt;
  }
  void frames_changed(std::string_view) override { ++events; }
};

std::shared_ptr<SinkHandle> make_app() {
  auto app = std::make_shared<SinkHandle>();
  app->state.app = app;  // lives for the whole run
  return app;
}

std::string add_session(AppState& state, const std::string& mode, std::uint16_t port) {
  Session s;
  s.info.id = "s-" + std::to_string(next_seq());
  s.info.mode = mode;
  s.info.version = "1.6";
  s.info.port = port;
  s.info.cpId = "CP-BENCH";
  std::string id = s.info.id;
  std::lock_guard lock(state.sessions_mutex);
  state.sessions[id] = std::move(s);
  return id;
}

// A log like a busy station's: CALLs with payloads and their answers.
void fill_log(AppState& state, const std::string& id, std::size_t records) {
  std::lock_guard lock(state.sessions_mutex);
  Session& s = *find_session_mut(state.sessions, id);
  for (std::size_t i = 0; s.frames.size() < records; ++i) {
    std::string msgId = "1765600000000" + std::to_string(i);
    push_frame(s, "in", 2, msgId, "MeterValues",
               ocpp::json{{"connectorId", 1},
                          {"meterValue",
                           {{{"timestamp", "2026-01-01T00:00:00+00:00"},
                             {"sampledValue", {{{"value", "1250"}}}}}}}},
               std::nullopt, std::nullopt);
    if (s.frames.size() < records) {
      push_frame(s, "out", 3, msgId, std::nullopt, ocpp::json::object(), std::nullopt,
                 std::nullopt);
    }
  }
}

// What the window's pump does when it takes a "frames-updated": the records'
// texts under the lock, joined into one text after it. (The bridge host
// sends the pieces as they are.)
void BM_FramesUpdated(benchmark::State& st) {
  auto app = make_app();
  std::string id = add_session(app->state, "csms", 0);
  fill_log(app->state, id, static_cast<std::size_t>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) bytes += build_frames_updated(app->state, id)->text().size();
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FramesUpdated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same payload written from the whole value tree each time, for comparison.
void BM_FramesUpdatedWholeTree(benchmark::State& st) {
  auto app = make_app();
  std::string id = add_session(app->state, "csms", 0);
  fill_log(app->state, id, static_cast<std::size_t>(st.range(0)));
  ocpp::json frames = ocpp::json::array();
  for (const auto& f : find_session_mut(app->state.sessions, id)->frames) {
    frames.push_back(frame_to_json(f));
  }
  const ocpp::json payload{{"frames", std::move(frames)}, {"sessionId", id}};
  for (auto _ : st) benchmark::DoNotOptimize(ocpp::to_compact(payload));
}
BENCHMARK(BM_FramesUpdatedWholeTree)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// What logging one CALL and its answer costs the read loop, at any length of
// the log.
void BM_LogCallAndAnswer(benchmark::State& st) {
  auto app = make_app();
  std::string id = add_session(app->state, "csms", 0);
  Session& s = *find_session_mut(app->state.sessions, id);
  std::size_t n = 0;
  for (auto _ : st) {
    std::string msgId = "1765600000000" + std::to_string(n++);
    push_frame(s, "in", 2, msgId, "Heartbeat", ocpp::json::object(), std::nullopt, std::nullopt);
    push_frame(s, "out", 3, msgId, std::nullopt,
               ocpp::json{{"currentTime", "2026-01-01T00:00:00.123+00:00"}}, std::nullopt,
               std::nullopt);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_LogCallAndAnswer);

std::uint16_t free_port() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// Sequential CALL round trips from a station on loopback.
void round_trips(benchmark::State& st, std::uint16_t port) {
  asio::io_context ioc;
  websocket::stream<tcp::socket> ws(ioc);
  ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  ws.handshake("127.0.0.1", "/CP-BENCH");
  ws.text(true);
  const std::string call = R"([2,"42","Heartbeat",{}])";
  beast::flat_buffer buffer;
  for (auto _ : st) {
    ws.write(asio::buffer(call));
    ws.read(buffer);
    buffer.clear();
  }
  st.SetItemsProcessed(st.iterations());
  beast::error_code ec;
  ws.close(websocket::close_code::normal, ec);
}

void BM_LocalCsmsRoundTrip(benchmark::State& st) {
  auto app = make_app();
  std::uint16_t port = free_port();
  std::string id = add_session(app->state, "csms", port);
  fill_log(app->state, id, static_cast<std::size_t>(st.range(0)));
  const auto before = app->events.load();
  run_session(app, id, "csms", port);
  // The listening note's event.
  while (app->events == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Each round trip adds two records; what a record costs no longer depends on
  // the length of the log, so it is left to grow.
  round_trips(st, port);
}
BENCHMARK(BM_LocalCsmsRoundTrip)->Arg(0)->Arg(10000)->Arg(100000)->UseRealTime();

// A plain Beast echo server: one io_context, one thread, one coroutine per connection.
asio::awaitable<void> echo(tcp::socket socket) {
  websocket::stream<tcp::socket> ws(std::move(socket));
  auto [ec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
  beast::flat_buffer buffer;
  while (!ec) {
    auto [rec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (rec) break;
    ws.text(ws.got_text());
    auto [wec, m] = co_await ws.async_write(buffer.data(), asio::as_tuple(asio::use_awaitable));
    buffer.clear();
    ec = wec;
  }
}

void BM_BeastEchoRoundTrip(benchmark::State& st) {
  asio::io_context server(1);
  tcp::acceptor acceptor(server, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  asio::co_spawn(
      server,
      [&]() -> asio::awaitable<void> {
        auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (!ec) co_await echo(std::move(s));
      },
      asio::detached);
  std::thread runner([&] { server.run(); });
  round_trips(st, acceptor.local_endpoint().port());
  runner.join();
}
BENCHMARK(BM_BeastEchoRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
