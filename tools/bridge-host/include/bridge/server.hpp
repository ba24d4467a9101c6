#pragma once
// The bridge's listener on 127.0.0.1: WebSocket clients at /ipc, and the files
// of a static folder for every other GET. Beast stays inside server.cpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "bridge/bridge_app.hpp"

namespace boost::asio {
class io_context;
}

namespace bridge {

struct ServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::optional<std::filesystem::path> static_dir;
};

class Server {
 public:
  // Listens at once; throws std::system_error when the port cannot be bound.
  Server(boost::asio::io_context& io, std::shared_ptr<BridgeApp> app, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // Stops accepting and closes every connection; callable from any thread.
  void stop();
  // The most messages any client's queue has held at once.
  std::size_t queue_high_water() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace bridge
