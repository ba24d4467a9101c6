// The desktop program's page in a real window (WebKitGTK on a private Xvfb
// display, as `make bench` runs it through app/src/shell/tests/run-on-display),
// a local CSMS session made in the page's form and a station on loopback in a
// process of its own. For logs of about 1,000, 40,000 and 100,000 records it
// measures what a user waits for and what the machine spends meanwhile: CPU
// of the program and of its web process (from the kernel's accounting, the
// bench's own thread left out) and the wall time until the page shows the
// result and both processes have gone quiet.
//
//   real_window [--sizes 1000,40000,100000] [--idle-seconds 10] [--idle-only]
//               [--style CSS] [--script JS]
// --style adds a style sheet to the page first, and --script runs a script in
// it (and prints what it returns), to try a change of the page without
// building it anew.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "figures.hpp"
#include "meter.hpp"
#include "page_actions.hpp"
#include "page_host.hpp"
#include "proc_usage.hpp"
#include "screen_pixels.hpp"
#include "state/large_buffers.hpp"
#include "shell/main_thread.hpp"
#include "station.hpp"

namespace {

using namespace pylonne::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ocpp::json;

struct Options {
  std::vector<long> sizes{1000, 40000, 100000};
  double idle_seconds = 10;
  bool idle_only = false;
  std::string style;
  std::string script;
};

// Every option except --idle-only needs a following argument. A value missing at the end falls
// through to "unknown argument" and exit 2. `--sizes 500,2000` replaces the defaults with {500,
// 2000}.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "--sizes" && more) {
      o.sizes.clear();
      std::istringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) o.sizes.push_back(std::stol(n));
    } else if (arg == "--idle-seconds" && more) {
      o.idle_seconds = std::stod(argv[++i]);
    } else if (arg == "--idle-only") {
      o.idle_only = true;
    } else if (arg == "--style" && more) {
      o.style = argv[++i];
    } else if (arg == "--script" && more) {
      o.script = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      std::exit(2);
    }
  }
  return o;
}

// The save dialog's stand-in: answers a new path at once and notes when.
struct SaveDialog {
  fs::path dir;
  std::mutex mutex;
  // The counter makes each answer a new file: export-1.json, export-2.json and so on.
  int dialogs = 0;
  std::optional<fs::path> answered;
  Clock::time_point answered_at;
  Cpu cpu_at_answer;
  // Atomic because the driver thread stores it in start() while the hook reads it on the main
  // thread. Until then cpu_at_answer keeps its default.
  std::atomic<const Meter*> meter{nullptr};

  // Captures `this`, so the SaveDialog must outlive the host. main declares it before the PageHost
  // for that reason.
  pylonne::shell::FacilityHooks hooks() {
    pylonne::shell::FacilityHooks h;
    h.save_dialog = [this](GtkWindow*, const pylonne::shell::SaveDialogRequest&,
                           std::function<void(std::optional<std::string>)> done) {
      fs::path path;
      {
        std::lock_guard lock(mutex);
        // The path, the answer time and the CPU reading are all taken under the same lock, so
        // export_log reads a matching set.
        path = dir / ("export-" + std::to_string(++dialogs) + ".json");
        answered = path;
        answered_at = Clock::now();
        if (const Meter* m = meter.load()) cpu_at_answer = m->now();
      }
      // The callback is called after the lock is released.
      done(path.string());
    };
    return h;
  }
};

std::uint16_t free_loopback_port() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname then reads.
    // The socket is closed again so the session can bind that port. After 20 failures the result
    // is 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
    if (fd >= 0) ::close(fd);
    if (port != 0) return static_cast<std::uint16_t>(port);
  }
  return 0;
}

class Bench {
 public:
  Bench(const Options& options, PageHost& host, StationProcess& station, SaveDialog& dialog)
      : options_(options), host_(host), station_(station), dialog_(dialog),
        figures_(options.sizes) {}

  int run();

 private:
  // Always returns false, so `return fail(...)` reports failure, and `fail(...) ? 0 : 1` in run
  // gives 1.
  bool fail(const std::string& why) {
    std::fprintf(stderr, "real_window: %s\n", why.c_str());
    return false;
  }

  bool start();
  void idle(const std::string& pill, long size);
  void memory(long size);
  // The LISTENING dot as the display shows it, sampled over two beats.
  void dot_on_screen();
  bool fill(long size, long calls, const std::string& prefix);
  bool connect_station();
  void steps_at(long size);
  // A step and the one that undoes it, in turns, each measured apart.
  void there_and_back(long size, const std::string& there_name,
                      const std::function<Outcome()>& there, const std::string& back_name,
                      const std::function<Outcome()>& back);
  // Runs `one` up to `most` times while the runs so far took under 6 s.
  std::vector<Outcome> repeated(int most, const std::function<Outcome()>& one);
  Outcome one_more_frame(int n);
  Outcome export_log();
  // Counts 480 s from construction, which leaves room under the 590 s watchdog that main gives
  // host.run.
  bool out_of_time() const { return Clock::now() - began_ > 480s; }

  const Options& options_;
  PageHost& host_;
  StationProcess& station_;
  SaveDialog& dialog_;
  Figures figures_;
  ProgramCpu program_;
  // Empty until start() has found the web process.
  std::optional<Meter> meter_;
  pylonne::shell::WebviewWindow* w_ = nullptr;
  std::uint16_t port_ = 0;
  const std::string cp_id_ = "CP-WINDOW-BENCH";
  Clock::time_point began_ = Clock::now();
  int dot_shades_ = 0;
};

bool Bench::start() {
  // start() runs on the driver thread, so this leaves the driver's CPU out of the program's
  // figures.
  program_.exclude_this_thread();
  w_ = &host_.main();
  if (!page::prepare(*w_)) return fail("the page did not come up");
  if (!options_.style.empty()) {
    run_script(*w_, page::script("const s = document.createElement('style'); s.textContent = " +
                                 json(options_.style).dump() +
                                 "; document.head.append(s); return true;"));
  }
  if (!options_.script.empty()) {
    auto call = start_script(*w_, page::script(options_.script));
    const auto said = call.wait(120s);
    std::printf("the script returned %s\n", said ? said->dump().c_str() : call.error().c_str());
  }
  std::vector<pid_t> web;
  // Polls up to 100 times, 100 ms apart, for exactly one child. The prefix has 15 characters
  // because comm is cut to that length.
  for (int i = 0; i < 100 && web.size() != 1; ++i) {
    web = children_named("WebKitWebProces");
    if (web.size() != 1) std::this_thread::sleep_for(100ms);
  }
  if (web.size() != 1) return fail("no single web process among the children");
  meter_.emplace(program_, web.front());
  // Published so the save-dialog hook can read the CPU at the moment it answers.
  dialog_.meter = &*meter_;
  std::printf("real_window: web process %d; CPU is the program's (this process but the bench's thread) "
      "and the web process's, idle as shares of one core\n",
      static_cast<int>(web.front()));
  return true;
}

void Bench::idle(const std::string& pill, long size) {
  // Whatever the last step left (a notice that goes after 3.2 s, a
  // collection) settles first.
  std::this_thread::sleep_for(5s);
  const auto timers_before = run_script(*w_, page::script(page::kTimersFired));
  const auto x = x_server();
  // The web process is also read from /proc ticks and the X server from its CPU clock, as
  // cross-checks printed next to the meter's shares.
  const auto before = process_cpu_from_stat(meter_->web_process());
  const auto x_before = x ? process_cpu(*x) : std::nullopt;
  const Cpu share = meter_->idle(Seconds(options_.idle_seconds));
  const auto after = process_cpu_from_stat(meter_->web_process());
  const auto x_after = x ? process_cpu(*x) : std::nullopt;
  figures_.idle(pill, size, share);
  // For example, 0.25 s over 10 idle seconds gives 2.5 %. The result is -1 when either reading is
  // missing.
  auto percent = [&](const auto& a, const auto& b) {
    return a && b ? (*b - *a).count() / options_.idle_seconds * 100 : -1.0;
  };
  std::printf("idle %-9s at %7ld records: program %.2f %%, web process %.2f %% of one core "
              "(web process by /proc/<pid>/stat ticks: %.1f %%; the X server %.1f %%)\n",
              pill.c_str(), size, share.program.count() * 100, share.web.count() * 100,
              percent(before, after), percent(x_before, x_after));
  // What kept running: CSS animations and transitions.
  const auto running = run_script(*w_, page::script(R"(
    return document.getAnimations().map((a) => {
      const t = a.effect?.target;
      const where = t ? t.tagName.toLowerCase() + '.' + [...t.classList].join('.') : '?';
      return (a.animationName ?? a.transitionProperty ?? 'script') + ' on ' + where +
             (a.effect?.pseudoElement ?? '');
    });)"));
  const auto timers_after = run_script(*w_, page::script(page::kTimersFired));
  std::string timers;
  // Each callback kind gives after minus before, and a name absent before counts from 0. Without
  // the counter both objects are empty, and the line reads "(not counted)".
  if (timers_before && timers_after && timers_after->is_object()) {
    for (const auto& [name, n] : timers_after->items()) {
      timers += " " + name + " " + std::to_string(n.get<long>() - timers_before->value(name, 0L));
    }
  }
  std::printf("  meanwhile in the page: callbacks run:%s; animations: %s\n",
              timers.empty() ? " (not counted)" : timers.c_str(),
              running && running->is_array() ? running->dump().c_str() : "?");
}

void Bench::dot_on_screen() {
  // The sampled point is the dot's centre: the pill's left edge, plus its left padding, plus half
  // the width of the ::before dot, at the pill's vertical middle.
  const auto at = run_script(*w_, page::script(R"(
    const pill = $('.pyl-status .pyl-pill');
    const box = pill.getBoundingClientRect();
    const dot = getComputedStyle(pill, '::before');
    return { x: box.left + parseFloat(getComputedStyle(pill).paddingLeft) + parseFloat(dot.width) / 2,
             y: box.top + box.height / 2, timing: dot.animationTimingFunction,
             name: dot.animationName, duration: dot.animationDuration };)"));
  if (!at || !at->is_object()) return;
  std::set<std::uint32_t> shades;
  // 24 samples 100 ms apart make the 2.4 s in the printout. The set keeps only distinct pixel
  // values, so a dot that does not change shows one shade.
  for (int i = 0; i < 24; ++i) {
    if (auto pixel = page_pixel(*w_, (*at)["x"].get<double>(), (*at)["y"].get<double>())) {
      shades.insert(*pixel);
    }
    std::this_thread::sleep_for(100ms);
  }
  std::string list;
  for (auto shade : shades) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%s#%06x", list.empty() ? "" : " ", shade);
    list += hex;
  }
  dot_shades_ = static_cast<int>(shades.size());
  std::printf("the LISTENING dot on screen: %zu shades in 2.4 s (%s); its animation: %s %s %s\n",
              shades.size(), list.c_str(), (*at)["name"].dump().c_str(),
              (*at)["duration"].dump().c_str(), (*at)["timing"].dump().c_str());
}

void Bench::memory(long size) {
  // Waits one second before both readings. A reading that fails counts as 0.
  std::this_thread::sleep_for(1s);
  const auto web = resident_bytes(meter_->web_process()).value_or(0);
  const auto self = resident_bytes(getpid()).value_or(0);
  figures_.memory(size, web, self);
  std::printf("memory at %ld records: web process %.0f MB, program %.0f MB\n", size, web / 1e6, self / 1e6);
}

bool Bench::connect_station() {
  if (auto error = station_.connect(port_, cp_id_)) return fail("station: " + *error);
  if (!station_.boot()) return fail("the station's BootNotification was not answered");
  if (!page::pill_reads(*w_, "ONLINE", 30s)) return fail("the pill never read ONLINE");
  return true;
}

// A burst of Heartbeats from the station; the settle time runs from its last
// answer until the page holds the whole list and has gone quiet.
bool Bench::fill(long size, long calls, const std::string& prefix) {
  const auto before = page::count(*w_);
  if (!before) return fail("no count chip");
  const Cpu start_cpu = meter_->now();
  // Returns the time of the last answer, which is where the settle time starts.
  const auto last = station_.calls(static_cast<std::size_t>(calls), prefix, 0, 180s);
  if (!last) return fail("the burst was not answered");
  // Each call adds two records, the call and its answer. For example, 2 records before and 500
  // calls give 1002.
  const long expected = *before + 2 * calls;
  const Outcome settled = meter_->settle(
      *w_, page::count_is(expected) + " && " + page::kAtEnd, *last, start_cpu, 120s);
  figures_.step("settle after the burst", size, {settled});
  figures_.records(size, expected);
  std::printf("burst of %ld calls to %ld records: %s in %.2f s after the last answer (%.2f s CPU)\n", calls,
      expected, settled.finished ? "settled" : "NOT settled", settled.wall.count(),
      settled.cpu.total().count());
  return settled.finished;
}

std::vector<Outcome> Bench::repeated(int most, const std::function<Outcome()>& one) {
  std::vector<Outcome> runs;
  Seconds spent{};
  // Always runs at least once. It stops at `most` runs, once the runs total 6 s of wall time,
  // after an unfinished run, or when out of time. Runs of 2.5 s each stop after the third run, at
  // 7.5 s.
  while (static_cast<int>(runs.size()) < most && spent < 6s) {
    runs.push_back(one());
    spent += runs.back().wall;
    if (!runs.back().finished || out_of_time()) break;
  }
  return runs;
}

Outcome Bench::one_more_frame(int n) {
  const auto before = page::count(*w_);
  // The empty Outcome has finished set to false.
  if (!before) return {};
  const Cpu start_cpu = meter_->now();
  // Unlike fill, the clock starts before the call, so the wall time includes the station's round
  // trip.
  const auto start = Clock::now();
  if (!station_.calls(1, "tick-" + std::to_string(n), 0, 60s)) return {};
  return meter_->settle(*w_, page::count_is(*before + 2) + " && " + page::kAtEnd, start, start_cpu,
                        60s);
}

// From the save dialog's answer until the file is there (it is written whole
// or not at all); CPU until both processes are quiet.
Outcome Bench::export_log() {
  {
    std::lock_guard lock(dialog_.mutex);
    // Cleared so an answer from an earlier export is not taken for this one.
    dialog_.answered.reset();
  }
  auto clicked = run_script(*w_, page::script(page::click_button("Export log")));
  if (!clicked || *clicked != true) return {};
  const auto limit = Clock::now() + 60s;
  std::optional<fs::path> path;
  while (!path && Clock::now() < limit) {
    std::this_thread::sleep_for(5ms);
    std::lock_guard lock(dialog_.mutex);
    path = dialog_.answered;
  }
  if (!path) return {};
  while (!fs::exists(*path) && Clock::now() < limit) std::this_thread::sleep_for(5ms);
  const auto written = Clock::now();
  Clock::time_point answered_at;
  Cpu at_answer;
  {
    std::lock_guard lock(dialog_.mutex);
    answered_at = dialog_.answered_at;
    at_answer = dialog_.cpu_at_answer;
  }
  // settle supplies the CPU up to quiet after the toast appears. Its wall time is then replaced
  // with the time from the answer until the file existed.
  Outcome out = meter_->settle(*w_, "text('.toast') === 'Log exported'", answered_at, at_answer, 60s);
  out.wall = written - answered_at;
  out.finished = out.finished && fs::exists(*path);
  // Removed so every export is measured against a file that does not exist yet.
  fs::remove(*path);
  return out;
}

void Bench::there_and_back(long size, const std::string& there_name,
                           const std::function<Outcome()>& there, const std::string& back_name,
                           const std::function<Outcome()>& back) {
  std::vector<Outcome> theres;
  std::vector<Outcome> backs;
  // Each turn runs there, then back. The combined Outcome gives repeated the summed wall time, and
  // it counts as finished only when both steps finished, for up to three turns.
  repeated(3, [&] {
    theres.push_back(there());
    backs.push_back(back());
    Outcome both = backs.back();
    both.wall += theres.back().wall;
    both.finished = both.finished && theres.back().finished;
    return both;
  });
  figures_.step(there_name, size, theres);
  figures_.step(back_name, size, backs);
}

void Bench::steps_at(long size) {
  Meter& m = *meter_;
  auto& w = *w_;
  int tick = 0;
  figures_.step("one more frame", size,
                repeated(5, [&] { return one_more_frame(static_cast<int>(size) + tick++); }));
  // Read once, so both back steps must return the count to this same total.
  const auto total = page::count(w).value_or(-1);
  there_and_back(
      size, "filter to \"System\"",
      [&] {
        return m.step(w, page::click_filter("System"),
                      page::filter_pressed("System") + " && " + page::kLineInView, 90s);
      },
      "filter back to \"All\"",
      [&] {
        return m.step(w, page::click_filter("All"),
                      page::filter_pressed("All") + " && " + page::count_is(total) + " && " +
                          page::kLineInView,
                      90s);
      });
  there_and_back(
      size, "search",
      [&] {
        // A count of 2 means only the needle call and its answer match.
        return m.step(w, page::search_for("needle-call"),
                      page::count_is(2) + " && " + page::kLineInView, 90s);
      },
      "clearing the search",
      [&] {
        return m.step(w, page::search_for(""), page::count_is(total) + " && " + page::kLineInView,
                      90s);
      });
  there_and_back(
      size, "jump to the top", [&] { return m.step(w, page::kScrollToTop, page::kLineAtTop, 60s); },
      "back to the end", [&] { return m.step(w, page::kScrollToEnd, page::kLineAtEnd, 60s); });
  if (out_of_time()) return;

  figures_.step("report dialog shown", size,
                {m.step(w, page::click_button("Build diagnostic report"), page::kReportShown, 90s)});
  figures_.step("report preview shown", size,
                {m.step(w, page::kOpenPreview, page::kPreviewShown, 90s)});
  // Closing the dialog is waited for but not recorded.
  m.step(w, page::kCloseDialog, page::kNoDialog, 60s);
  if (out_of_time()) return;

  figures_.step("export written", size, {export_log()});
  if (out_of_time()) return;

  // A 2 MB DataTransfer: its arrival, then its line opened and closed again.
  const std::string id = "BIGBODY-" + std::to_string(size);
  const auto before = page::count(w).value_or(-1);
  const Cpu start_cpu = m.now();
  const auto start = Clock::now();
  // The third argument is the size of the payload. The three steps after it run only when the call
  // was answered.
  if (station_.calls(1, id, 2'000'000, 60s)) {
    figures_.step("a 2 MB frame arrives", size,
                  {m.settle(w, page::count_is(before + 2) + " && " + page::kAtEnd, start,
                            start_cpu, 60s)});
    figures_.step("opening the 2 MB line", size,
                  {m.step(w, page::open_line(id), page::line_body_shown(id), 60s)});
    // The same click closes the line again, and the wait lasts until its body is no longer laid
    // out. This step is not recorded.
    m.step(w, page::open_line(id), "!(" + page::line_body_shown(id) + ")", 60s);
  }
}

int Bench::run() {
  if (!start()) return 1;
  idle("IDLE", 0);
  port_ = free_loopback_port();
  // fail returns false, so this returns 1.
  if (!page::create_local_csms(*w_, port_, cp_id_)) return fail("no session") ? 0 : 1;
  idle("LISTENING", 0);
  dot_on_screen();
  if (!connect_station()) return 1;
  idle("ONLINE", 0);
  // With --idle-only the run ends after the three idle states, before any records are added.
  if (options_.idle_only) return 0;
  memory(0);
  // The one record pair that the search finds, far up in every log.
  if (!station_.calls(1, "needle-call", 0, 30s)) return fail("the first call was not answered") ? 0 : 1;

  long previous = 0;
  for (long size : options_.sizes) {
    if (out_of_time()) {
      std::printf("out of time: %ld records and after left out\n", size);
      break;
    }
    const long have = page::count(*w_).value_or(0);
    // 500 calls from an empty log, 20,000 more to 40,000 records (as in the
    // goals' bursts), else as many as reach the size.
    long calls = (size - have) / 2;
    // The two fixed bursts apply only to the default order of sizes. The 20,000 calls are used
    // whatever count is present.
    if (previous == 0 && size == 1000) calls = 500;
    if (previous == 1000 && size == 40000) calls = 20000;
    // `calls` is below 1 when the log already holds `size` records, for example with sizes given
    // as 40000,1000. The loop then stops.
    if (calls < 1 || !fill(size, calls, "fill-" + std::to_string(size))) break;
    previous = size;
    memory(size);
    idle("ONLINE", size);
    steps_at(size);
    // Closing the station lets LISTENING be measured at this size. Connecting again means the next
    // size starts ONLINE.
    station_.close();
    if (page::pill_reads(*w_, "LISTENING", 30s)) idle("LISTENING", size);
    if (!connect_station()) break;
  }
  // The tables are printed even after an early break.
  figures_.print_table();
  figures_.print_goals();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering lets progress lines show as they come when stdout is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parse(argc, argv);
  pylonne::return_large_buffers_to_the_system();
  // Before any thread: the station is a fork of this process.
  StationProcess station;
  SaveDialog dialog;
  // The directory name includes the pid, so runs side by side do not share a directory.
  dialog.dir = fs::temp_directory_path() / ("pylonne-window-bench-" + std::to_string(getpid()));
  fs::create_directories(dialog.dir);
  PageHost host(dialog.hooks());
  Bench bench(options, host, station, dialog);
  // The 590 s watchdog comes after the 480 s step budget.
  const int status = host.run([&] { return bench.run(); }, 590s);
  // When the watchdog fires, its _Exit skips this, and the directory stays.
  fs::remove_all(dialog.dir);
  std::fflush(nullptr);
  // As the program does: nothing is torn down. The station ends when its
  // pipe closes.
  std::_Exit(status);
}
