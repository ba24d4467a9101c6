#pragma once
// A charging station on loopback, in a child process of its own, so its
// work is never counted as the program's. It is made by fork() before any
// thread starts, and the bench drives it through two pipes, one line per
// request and per answer.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pylonne::bench {

class StationProcess {
 public:
  // Forks the station; call before any thread is started.
  StationProcess();
  ~StationProcess();
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // Connects as `cp_id` with the subprotocol ocpp1.6; the error text, or nothing.
  std::optional<std::string> connect(std::uint16_t port, const std::string& cp_id);
  // The closing handshake.
  void close();

  // Sends `n` CALLs at once without waiting for answers, then reads `n`
  // answers; when the last one came (steady clock, shared by all processes),
  // or nothing when they did not all come within `limit`. `payload_bytes` of
  // 0 sends Heartbeats, otherwise DataTransfers carrying that much text.
  std::optional<std::chrono::steady_clock::time_point> calls(
      std::size_t n, const std::string& id_prefix, std::size_t payload_bytes = 0,
      std::chrono::seconds limit = std::chrono::seconds(120));
  // One BootNotification, answered.
  bool boot();

 private:
  std::string ask(const std::string& line);

  pid_t pid_ = 0;
  int to_child_ = -1;
  int from_child_ = -1;
};

}  // namespace pylonne::bench
