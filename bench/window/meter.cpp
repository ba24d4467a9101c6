/*
 * Measures the CPU that the program and its web process spend on page actions, and how long those
 * actions take. now samples both processes at once; idle turns the CPU used during a sleep into
 * shares of one core. step runs an action script and then passes control to settle, which polls
 * every 20 ms until the page reports its condition and both processes have stayed below the busy
 * share for 200 ms. The wall time and CPU it reports end at the last busy poll, not at the end of
 * the quiet span.
 */
#include "meter.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "page_actions.hpp"

namespace pylonne::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 20ms;
// Ten quiet polls in a row, at kPoll, end a step.
constexpr auto kQuietSpan = 200ms;
// A poll counts as busy above this share of one core, for both processes
// together: well above what either uses at rest, well below any real work.
constexpr double kBusyShare = 0.10;

}  // namespace

Meter::Meter(const ProgramCpu& program, pid_t web_process) : program_(program), web_(web_process) {}

Cpu Meter::now() const {
  // If the web process's CPU cannot be read, it counts as zero.
  return {program_.now(), process_cpu(web_).value_or(Seconds(0))};
}

Cpu Meter::idle(Seconds span) const {
  const Cpu before = now();
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  const Cpu used = now() - before;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  // For example, 0.05 s of program CPU over a 1.0 s sleep gives a share of 0.05.
  return {Seconds(used.program.count() / wall), Seconds(used.web.count() / wall)};
}

// `from` can move the start of the wall time earlier than the action, while CPU is always counted
// from now; an action script that does not answer true gives a default, unfinished Outcome.
Outcome Meter::step(shell::WebviewWindow& w, const std::string& action,
                    const std::string& condition, std::chrono::seconds limit,
                    std::optional<Clock::time_point> from) const {
  const Cpu start_cpu = now();
  const auto start = Clock::now();
  auto acted = run_script(w, page::script(action), limit);
  if (!acted || *acted != true) {
    std::fprintf(stderr, "the action did nothing: %s\n", action.c_str());
    return {};
  }
  return settle(w, condition, from.value_or(start), start_cpu, limit);
}

Outcome Meter::settle(shell::WebviewWindow& w, const std::string& condition,
                      Clock::time_point start, const Cpu& start_cpu,
                      std::chrono::seconds limit) const {
  // The limit counts from here, not from `start`, and the wait script runs in the page while this
  // loop samples.
  const auto deadline = Clock::now() + limit;
  auto shown = start_script(w, page::script(page::wait_for(
                                   condition, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  limit))));
  std::optional<Clock::time_point> shown_at;
  Cpu last = start_cpu;
  auto last_at = Clock::now();
  // The end of the work: the later of the page's answer and the last busy poll.
  Clock::time_point busy_until = last_at;
  Cpu at_busy_end = last;
  for (;;) {
    std::this_thread::sleep_for(kPoll);
    const auto t = Clock::now();
    const Cpu c = now();
    const double share =
        (c - last).total().count() / std::chrono::duration<double>(t - last_at).count();
    if (share > kBusyShare) {
      busy_until = t;
      at_busy_end = c;
    }
    last = c;
    last_at = t;
    if (!shown_at && shown.done()) {
      // An answer other than true ends the step as unfinished; a true answer that comes after the
      // last busy poll moves the end of the work to the answer.
      if (shown.wait(0ms).value_or(nullptr) != true) return {Seconds(t - start), c - start_cpu, false};
      shown_at = t;
      if (busy_until < t) {
        busy_until = t;
        at_busy_end = c;
      }
    }
    if (shown_at && t - busy_until >= kQuietSpan) {
      // For example, if the last busy poll was at 1.30 s, this returns about 0.2 s later but
      // reports 1.30 s.
      return {Seconds(busy_until - start), at_busy_end - start_cpu, true};
    }
    if (t > deadline) return {Seconds(t - start), c - start_cpu, false};
  }
}

}  // namespace pylonne::bench
