#pragma once
// Checks what one receiver took against the order in which things happened:
// a "frames-updated" taken before another event E holds no record logged after
// E was queued, and one taken after E holds every record logged before it.
//
// The receiver's handle tells, for each other event in the order it queues
// them, the seq mark just before and just after it queued it: every record
// logged before the event has a seq below the first, every record logged after
// it one at or above the second. The receiver tells each event it takes.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocpp/json.hpp"
#include "state/app_state.hpp"

namespace pylonne::testing {

class OrderCheck {
 public:
  // One event as the receiver took it.
  struct Taken {
    bool list = false;  // a "frames-updated"; otherwise a "session-updated"
    std::string sessionId;
    std::size_t count = 0;                  // a list: its records
    std::optional<std::uint64_t> lastSeq;   // a list: the seq of its last record
    std::optional<bool> connected;          // a "session-updated": `info.connected`
  };

  // The handle, in the order it queues the other events.
  void queued(std::uint64_t before, std::uint64_t after);
  // The receiver, in the order it takes the events.
  void taken(std::string_view name, const ocpp::json& payload);

  std::vector<Taken> taken_so_far() const;
  std::size_t queued_so_far() const;

  // Every breach of the rule, a line each. Measured against the logs in
  // `state`, which must still hold every record logged.
  std::vector<std::string> breaches(AppState& state) const;

  // The last list taken of each of `ids` is its whole log as it is now.
  bool ends_on_whole_logs(AppState& state, const std::vector<std::string>& ids) const;

 private:
  struct Window {
    std::uint64_t before;
    std::uint64_t after;
  };
  mutable std::mutex mutex_;
  std::vector<Window> queued_;
  std::vector<Taken> taken_;
};

// The place in `taken` of the first "session-updated" of `id` with
// `connected`, and of the first list of `id` that holds the record `seq`.
std::optional<std::size_t> first_update(const std::vector<OrderCheck::Taken>& taken,
                                        const std::string& id, bool connected);
std::optional<std::size_t> first_list_holding(const std::vector<OrderCheck::Taken>& taken,
                                              const std::string& id, std::uint64_t seq);

// The seq of the first record of `id` with `dir` and `action`.
std::optional<std::uint64_t> seq_of(AppState& state, const std::string& id, std::string_view dir,
                                    std::string_view action);

}  // namespace pylonne::testing
