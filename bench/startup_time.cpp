// Start-up time of the desktop program: from starting it to its window being
// mapped. The window is created hidden and the page maps it (window_ready)
// only after its first render has been committed, so the map is the moment
// the user sees the working page.
//
// Usage: startup_time <program> [runs]   (needs an X display, e.g. under
// app/src/shell/tests/run-on-display). Prints each run and the median; the
// first run starts with the web engine's caches empty.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for a top-level window to be mapped, at most `limit`.
std::optional<Clock::time_point> wait_for_map(Display* display, milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) return Clock::now();
    }
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    ::usleep(100'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <program> [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup_time: no X display\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    char* child_argv[] = {argv[1], nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, child_argv, environ) != 0) {
      std::perror("startup_time: cannot start the program");
      return 1;
    }
    auto mapped = wait_for_map(display, milliseconds(20000));
    stop(pid);
    // The window's unmapping and destruction are not this run's business.
    XSync(display, True);
    if (!mapped) {
      std::fprintf(stderr, "startup_time: run %d: no window within 20 s\n", run + 1);
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(*mapped - start).count();
    times.push_back(ms);
    std::printf("startup_time: run %d: %.0f ms%s\n", run + 1, ms,
                run == 0 ? " (empty caches)" : "");
    std::fflush(stdout);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf("startup_time: start to visible page, median of %d runs: %.0f ms\n", runs, median);
  XCloseDisplay(display);
  return 0;
}
