#pragma once
// What the kernel accounts to the program and to its web engine's helper
// processes: CPU time (the sum behind utime + stime of /proc/<pid>/stat, read
// through the process's CPU clock for nanoseconds instead of 10 ms ticks) and
// resident memory.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pylonne::bench {

using Seconds = std::chrono::duration<double>;

// CPU time used so far by every thread, living or ended, of process `pid`.
std::optional<Seconds> process_cpu(pid_t pid);
// The same from /proc/<pid>/stat, in its clock ticks; to check the clock against.
std::optional<Seconds> process_cpu_from_stat(pid_t pid);
// CPU time of the calling thread.
Seconds this_thread_cpu();

// VmRSS of /proc/<pid>/status, in bytes.
std::optional<std::size_t> resident_bytes(pid_t pid);

// Direct children of this process whose name (the comm of /proc, at most 15
// characters) starts with `prefix`.
std::vector<pid_t> children_named(const std::string& prefix);

// The Xvfb process that serves $DISPLAY, when there is one: a software
// renderer's frames cost it CPU too.
std::optional<pid_t> x_server();

// The program's own CPU time: the whole process less the threads that belong
// to the bench (the driver, the page's script calls and the /proc polling run
// on those). Each bench thread registers itself once.
class ProgramCpu {
 public:
  void exclude_this_thread();
  Seconds now() const;

 private:
  std::vector<clockid_t> excluded_;
};

}  // namespace pylonne::bench
