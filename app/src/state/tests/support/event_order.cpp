/*
 * Implements `OrderCheck`, the test support that checks the order of events. The handle records a
 * seq window for each event it queues through `queued`, and the receiver records each event it
 * takes through `taken`, both under `mutex_`. `breaches` and `ends_on_whole_logs` first read the
 * session logs under `sessions_mutex` and then check the recorded events under `mutex_`, so the
 * two locks are never held together. The free functions search a list of taken events or a session
 * log for test assertions.
 */
#include "event_order.hpp"

#include <algorithm>
#include <map>

namespace pylonne::testing {

namespace {

// Each session's records' seqs, in the log's order.
std::map<std::string, std::vector<std::uint64_t>> logged_seqs(AppState& state) {
  // Copies the seqs under the session lock so `breaches` can work on the copy. Every session gets
  // an entry, even one whose log is empty.
  std::map<std::string, std::vector<std::uint64_t>> out;
  std::lock_guard lock(state.sessions_mutex);
  for (const auto& [id, session] : state.sessions) {
    auto& seqs = out[id];
    for (const FrameRecord& record : session.frames) seqs.push_back(record.seq);
  }
  return out;
}

}  // namespace

void OrderCheck::queued(std::uint64_t before, std::uint64_t after) {
  std::lock_guard lock(mutex_);
  queued_.push_back({before, after});
}

void OrderCheck::taken(std::string_view name, const ocpp::json& payload) {
  Taken t;
  // A payload without `sessionId` leaves the id empty.
  t.sessionId = payload.value("sessionId", "");
  // Any other name is treated as a "session-updated" and must carry `info.connected`, or `at()`
  // throws.
  if (name == "frames-updated") {
    t.list = true;
    const auto& frames = payload.at("frames");
    t.count = frames.size();
    // An empty list leaves `lastSeq` unset.
    if (!frames.empty()) t.lastSeq = frames.back().at("seq").get<std::uint64_t>();
  } else {
    t.connected = payload.at("info").at("connected").get<bool>();
  }
  std::lock_guard lock(mutex_);
  taken_.push_back(std::move(t));
}

std::vector<OrderCheck::Taken> OrderCheck::taken_so_far() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

std::size_t OrderCheck::queued_so_far() const {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

std::vector<std::string> OrderCheck::breaches(AppState& state) const {
  const auto logs = logged_seqs(state);
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The k-th non-list event taken is matched with the k-th window queued, so this relies on the
  // receiver taking those events in the order they were queued.
  std::size_t others = 0;  // other events taken so far
  for (std::size_t at = 0; at < taken_.size(); ++at) {
    const Taken& t = taken_[at];
    const std::string where = "event " + std::to_string(at) + " (" + t.sessionId + "): ";
    if (!t.list) {
      ++others;
      if (others > queued_.size()) out.push_back(where + "taken but never queued");
      continue;
    }
    const auto log = logs.find(t.sessionId);
    if (log == logs.end()) {
      out.push_back(where + "a list of an unknown session");
      continue;
    }
    const std::vector<std::uint64_t>& seqs = log->second;
    // A list is the first records of its log.
    if (t.count > seqs.size() || (t.count > 0 && seqs[t.count - 1] != t.lastSeq)) {
      out.push_back(where + "a list that is not the start of its log");
      continue;
    }
    // The next other event, taken after this list or still waiting.
    if (others < queued_.size() && t.lastSeq && *t.lastSeq >= queued_[others].after) {
      out.push_back(where + "a list holding seq " + std::to_string(*t.lastSeq) +
                    ", logged after the event behind it (queued at seq " +
                    std::to_string(queued_[others].after) + ")");
    }
    // The last other event taken before it.
    if (others > 0 && others <= queued_.size()) {
      const std::uint64_t bound = queued_[others - 1].before;
      const auto before = static_cast<std::size_t>(
          std::partition_point(seqs.begin(), seqs.end(),
                               [&](std::uint64_t seq) { return seq < bound; }) -
          seqs.begin());
      if (t.count < before) {
        out.push_back(where + "a list of " + std::to_string(t.count) + " records after an event " +
                      "logged with " + std::to_string(before) + " of them before it");
      }
    }
  }
  return out;
}

// Reads each log's size and last seq under the session lock, and returns false if a session is
// gone. It then needs the latest list taken of each id to match exactly. If no list was taken, it
// fails; an empty log is matched by a list of count 0 with no last seq.
bool OrderCheck::ends_on_whole_logs(AppState& state, const std::vector<std::string>& ids) const {
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> now;
  {
    std::lock_guard lock(state.sessions_mutex);
    for (const std::string& id : ids) {
      const Session* s = find_session_mut(state.sessions, id);
      if (s == nullptr) return false;
      now.emplace_back(s->frames.size(), s->frames.empty()
                                             ? std::nullopt
                                             : std::optional<std::uint64_t>(s->frames.back().seq));
    }
  }
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto last = std::find_if(taken_.rbegin(), taken_.rend(), [&](const Taken& t) {
      return t.list && t.sessionId == ids[i];
    });
    if (last == taken_.rend() || last->count != now[i].first || last->lastSeq != now[i].second) {
      return false;
    }
  }
  return true;
}

// Lists are skipped, and an unset `connected` never equals a bool.
std::optional<std::size_t> first_update(const std::vector<OrderCheck::Taken>& taken,
                                        const std::string& id, bool connected) {
  for (std::size_t at = 0; at < taken.size(); ++at) {
    if (!taken[at].list && taken[at].sessionId == id && taken[at].connected == connected) return at;
  }
  return std::nullopt;
}

// Because `breaches` checks that a list starts its log, a last seq at or above `seq` means the
// list reaches that record.
std::optional<std::size_t> first_list_holding(const std::vector<OrderCheck::Taken>& taken,
                                              const std::string& id, std::uint64_t seq) {
  for (std::size_t at = 0; at < taken.size(); ++at) {
    const auto& t = taken[at];
    if (t.list && t.sessionId == id && t.lastSeq && *t.lastSeq >= seq) return at;
  }
  return std::nullopt;
}

// Returns the first match in log order. An unknown session or no match gives `nullopt`.
std::optional<std::uint64_t> seq_of(AppState& state, const std::string& id, std::string_view dir,
                                    std::string_view action) {
  std::lock_guard lock(state.sessions_mutex);
  const Session* s = find_session_mut(state.sessions, id);
  if (s == nullptr) return std::nullopt;
  for (const FrameRecord& r : s->frames) {
    if (r.dir == dir && r.action == action) return r.seq;
  }
  return std::nullopt;
}

}  // namespace pylonne::testing
