#pragma once
// Measures one step of the bench from outside the page: the CPU time of the
// program and of its web process, and the wall time until the page shows the
// expected state and both processes have gone quiet.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "page_host.hpp"
#include "proc_usage.hpp"

namespace pylonne::bench {

using Clock = std::chrono::steady_clock;

struct Cpu {
  Seconds program{};
  Seconds web{};
  Seconds total() const { return program + web; }
  Cpu operator-(const Cpu& o) const { return {program - o.program, web - o.web}; }
};

struct Outcome {
  Seconds wall{};
  Cpu cpu;
  bool finished = false;  // false: the page never showed the state in time
};

class Meter {
 public:
  // Quiet: over `quiet_span` the two processes together used less than
  // `quiet_share` of one core in every poll.
  Meter(const ProgramCpu& program, pid_t web_process);

  Cpu now() const;
  pid_t web_process() const { return web_; }

  // Nothing is done for `span`; the CPU used meanwhile, as shares of one core.
  Cpu idle(Seconds span) const;

  // Runs `action` (a page script that returns at once), then waits for
  // `condition` (a page expression). Wall time is counted from `from` when
  // given (for instance a station's last answer), else from the action.
  Outcome step(shell::WebviewWindow& w, const std::string& action, const std::string& condition,
               std::chrono::seconds limit, std::optional<Clock::time_point> from = {}) const;

  // Waits for `condition` and quiet after something that began at `start`
  // with the CPU at `start_cpu`.
  Outcome settle(shell::WebviewWindow& w, const std::string& condition, Clock::time_point start,
                 const Cpu& start_cpu, std::chrono::seconds limit) const;

 private:
  const ProgramCpu& program_;
  pid_t web_;
};

}  // namespace pylonne::bench
