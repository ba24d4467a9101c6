/*
 * Makes message ids from the current milliseconds since the epoch, followed by a process-wide
 * sequence number. The sequence wraps at 100000 and is padded to at least three digits: 1234 ms
 * and sequence 7 give "1234007". The counter is atomic, so threads can call this concurrently and
 * no two calls within one wrap get the same sequence value.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "ocpp/frame.hpp"

namespace ocpp {
namespace {
std::atomic<std::uint64_t> message_id_counter{0};
}  // namespace

std::string new_message_id() {
  // Take the sequence number before reading the clock.
  const std::uint64_t seq = message_id_counter.fetch_add(1, std::memory_order_relaxed) % 100000;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char buf[48];
  const int len = std::snprintf(buf, sizeof buf, "%lld%03llu", static_cast<long long>(ms),
                                static_cast<unsigned long long>(seq));
  return std::string(buf, static_cast<std::size_t>(len));
}

}  // namespace ocpp
