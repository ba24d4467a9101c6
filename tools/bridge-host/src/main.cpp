// bridge-host: the command handler and the session layer behind a loopback
// WebSocket, for developing and testing the page without the window program.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "bridge/bridge_app.hpp"
#include "bridge/server.hpp"
#include "state/large_buffers.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: bridge-host [--port P] [--static DIR]\n"
    "  Serves the page's commands at ws://127.0.0.1:P/ipc and the files of DIR over HTTP\n"
    "  on the same port. P 0 (the default) picks a free port.\n";

// Every option except --help takes a value, so a trailing option with no value fails. An unknown
// option also fails. When an option repeats, the last value wins.
std::optional<bridge::ServerOptions> parse_args(int argc, char** argv) {
  bridge::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Guards argv[++i] from reading past the arguments.
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--port") {
      std::size_t used = 0;
      unsigned long port = 0;
      try {
        port = std::stoul(value, &used);
      } catch (const std::exception&) {
        return std::nullopt;
      }
      // `used` rejects trailing text such as "80x". A port above 65535 would not fit the uint16_t.
      if (used != value.size() || port > 65535) return std::nullopt;
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--static") {
      options.static_dir = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  pylonne::return_large_buffers_to_the_system();
  const auto options = parse_args(argc, argv);
  // Bad arguments exit with status 2; a port that cannot be bound exits with status 1.
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  boost::asio::io_context io;
  auto app = bridge::BridgeApp::create();
  std::optional<bridge::Server> server;
  try {
    server.emplace(io, app, *options);
  } catch (const std::system_error& e) {
    std::cerr << "bridge-host: cannot listen on 127.0.0.1:" << options->port << ": "
              << e.code().message() << "\n";
    return 1;
  }

  // On SIGINT or SIGTERM the server closes its acceptor and clients, then both io.run calls
  // return.
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    server->stop();
    io.stop();
  });

  // The chosen port is printed and flushed at once, so a parent process reading stdout learns it
  // even when --port 0 picked it.
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);

  // A second thread keeps other clients moving while one runs a long command.
  std::thread helper([&io] { io.run(); });
  io.run();
  helper.join();

  // Breaks the handle's reference to itself in its state, after all connections have ended.
  app->release();
  return 0;
}
