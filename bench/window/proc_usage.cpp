/*
 * Reads the kernel's accounting. CPU time comes from per-process and per-thread CPU clocks through
 * clock_gettime, and the tick counts, resident memory, parent and name come from /proc text files.
 * A process that has ended or cannot be read gives nullopt or an empty list instead of an
 * exception; only exclude_this_thread throws. ProgramCpu subtracts the clocks of registered
 * threads from the process clock.
 */
#include "proc_usage.hpp"

#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pylonne::bench {

namespace {

// For example, tv_sec 1 and tv_nsec 500000000 give 1.5 s.
Seconds from_timespec(const timespec& ts) {
  return Seconds(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
}

std::optional<Seconds> read_clock(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return std::nullopt;
  return from_timespec(ts);
}

// The fields of /proc/<pid>/stat after the name, which may hold spaces and
// parentheses of its own; field 3 (the state) comes first.
std::optional<std::vector<std::string>> stat_fields(pid_t pid, std::string* name = nullptr) {
  // The name runs from the first '(' to the last ')', so a name such as "a) b" is still read
  // whole. The fields are then split on whitespace, so "123 (Web Content) S 1 …" gives fields[0]
  // "S" and fields[1] "1".
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  if (name) *name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

std::optional<Seconds> process_cpu(pid_t pid) {
  clockid_t clock{};
  // Fails for a process that is gone or whose clock cannot be reached.
  if (clock_getcpuclockid(pid, &clock) != 0) return std::nullopt;
  return read_clock(clock);
}

std::optional<Seconds> process_cpu_from_stat(pid_t pid) {
  auto fields = stat_fields(pid);
  // utime and stime are fields 14 and 15, so 11 and 12 counted from the state.
  if (!fields || fields->size() < 13) return std::nullopt;
  // For example, utime 250 and stime 50 at 100 ticks per second give 3.0 s.
  const double ticks = std::strtod((*fields)[11].c_str(), nullptr) +
                       std::strtod((*fields)[12].c_str(), nullptr);
  return Seconds(ticks / static_cast<double>(sysconf(_SC_CLK_TCK)));
}

Seconds this_thread_cpu() {
  return read_clock(CLOCK_THREAD_CPUTIME_ID).value_or(Seconds(0));
}

std::optional<std::size_t> resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  // Reads a key, then skips the rest of its line. A process that is gone, or one without a VmRSS
  // line, gives nullopt.
  while (status >> key) {
    if (key == "VmRSS:") {
      std::size_t kib = 0;
      status >> kib;
      // The kernel gives kB, so "VmRSS: 2048 kB" gives 2097152 bytes.
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

std::vector<pid_t> children_named(const std::string& prefix) {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Rejects the entries of /proc that are not processes, such as "self", because strtol does not
    // reach their end.
    if (*end != '\0' || pid <= 0) continue;
    std::string name;
    // A process that ends between readdir and this read fails here and is skipped.
    auto fields = stat_fields(static_cast<pid_t>(pid), &name);
    // The parent is field 4, so 1 counted from the state.
    if (!fields || fields->size() < 2 || std::atol((*fields)[1].c_str()) != self) continue;
    if (name.starts_with(prefix)) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

std::optional<pid_t> x_server() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  const std::string wanted(display);
  std::optional<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return std::nullopt;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string arg;
    std::getline(in, arg, '\0');
    // Compares the end of the first argument, so a full path to Xvfb matches too.
    if (!arg.ends_with("Xvfb")) continue;
    // Its display is its first argument that starts with a colon.
    while (std::getline(in, arg, '\0')) {
      if (arg.starts_with(':')) break;
    }
    // The display must match $DISPLAY exactly, so ":99" does not match ":99.0". When several
    // processes match, the last one read wins.
    if (arg == wanted) found = static_cast<pid_t>(pid);
  }
  closedir(proc);
  return found;
}

void ProgramCpu::exclude_this_thread() {
  clockid_t clock{};
  // Registers the calling thread, so each bench thread has to call this itself.
  if (pthread_getcpuclockid(pthread_self(), &clock) != 0) {
    throw std::runtime_error("no CPU clock for this thread");
  }
  excluded_.push_back(clock);
}

Seconds ProgramCpu::now() const {
  Seconds total = read_clock(CLOCK_PROCESS_CPUTIME_ID).value_or(Seconds(0));
  // For example, a process total of 5.0 s with 1.2 s on the driver thread gives 3.8 s. A clock
  // that cannot be read subtracts nothing.
  for (clockid_t clock : excluded_) total -= read_clock(clock).value_or(Seconds(0));
  return total;
}

}  // namespace pylonne::bench
