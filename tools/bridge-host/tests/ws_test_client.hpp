#pragma once
// A WebSocket client for tests: every operation has a deadline, and a missed
// deadline throws, so a hung peer fails the test instead of hanging it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace bridge::testing {

using namespace std::chrono_literals;

class WsTestClient {
 public:
  struct Options {
    std::string target = "/ipc";
    std::string subprotocol;  // offered when not empty
    std::string origin;       // sent when not empty
  };

  // Connects to ws://127.0.0.1:<port><target>; throws on failure.
  WsTestClient(std::uint16_t port, Options options);
  explicit WsTestClient(std::uint16_t port) : WsTestClient(port, Options{}) {}
  ~WsTestClient();

  // Keeps trying for `within` while nothing listens yet.
  static std::unique_ptr<WsTestClient> connect_retrying(std::uint16_t port, Options options,
                                                        std::chrono::milliseconds within = 5s);

  void send(const std::string& text, std::chrono::milliseconds within = 5s);
  // The next text message; throws when none arrives in time or the peer closes.
  std::string receive(std::chrono::milliseconds within = 10s);
  // Sends a close frame and waits for the peer's.
  void close(std::chrono::milliseconds within = 5s);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port that was free a moment ago.
std::uint16_t free_port();

}  // namespace bridge::testing
