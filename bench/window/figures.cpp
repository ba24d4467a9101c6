/*
 * Collects a bench run's measurements by step name and log length, then prints them as one
 * markdown table and checks the goals against them. step reduces each set of runs to a median
 * Outcome and keeps step names in the order they were first seen, so the table's rows follow the
 * order of measuring. records, idle and memory fill their own maps keyed by log length, with 0
 * standing for the empty log. print_table and print_goals only read these maps, so everything must
 * be recorded before printing; in the table, a figure never recorded leaves its cell blank.
 */
#include "figures.hpp"

#include <algorithm>
#include <cstdio>

namespace pylonne::bench {

namespace {

// Decimal megabytes, so a goal of 150 MB means 150,000,000 bytes.
double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Works on the absolute value and inserts a comma every three digits from the right: for 40000, i
// starts at 2 and gives "40,000", then i becomes -1 and the loop stops.
std::string with_commas(long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return (n < 0 ? "-" : "") + digits;
}

std::string fixed(double value, int decimals) {
  char out[64];
  std::snprintf(out, sizeof out, "%.*f", decimals, value);
  return out;
}

// An unfinished step shows only the wall time it ran, with no decimals; a finished one shows total
// CPU and wall in seconds to the millisecond, and notes the median only when there was more than
// one run.
std::string cell(const Outcome& o, int runs) {
  if (!o.finished) return "not within the limit (" + fixed(o.wall.count(), 0) + " s)";
  std::string text = fixed(o.cpu.total().count(), 3) + " s CPU, " + fixed(o.wall.count(), 3) + " s";
  if (runs > 1) text += " (median of " + std::to_string(runs) + ")";
  return text;
}

// A Cpu here holds shares of one core, hence the scaling by 100: a program share of 0.012 prints
// as "1.2 %".
std::string share(const Cpu& c) {
  return fixed(c.program.count() * 100, 1) + " % + " + fixed(c.web.count() * 100, 1) + " %";
}

// The steps whose CPU may grow at most 2x from 1,000 to 40,000 records and
// 3x to 100,000.
const char* const kFlatSteps[] = {"filter to \"System\"", "filter back to \"All\"", "search",
                                  "clearing the search", "jump to the top"};

}  // namespace

// Any unfinished run is returned as it is, so the table shows "not within the limit" and the goals
// count it as missing.
Outcome median(const std::vector<Outcome>& runs) {
  for (const auto& r : runs) {
    if (!r.finished) return r;
  }
  if (runs.empty()) return {};
  // Each figure's median is taken on its own, so the result may combine wall and CPU from
  // different runs; with an even count this picks the upper middle value, e.g. index 2 of 4.
  auto middle = [&](auto field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(field(r));
    std::sort(v.begin(), v.end());
    return Seconds(v[v.size() / 2]);
  };
  Outcome out;
  out.finished = true;
  out.wall = middle([](const Outcome& r) { return r.wall.count(); });
  out.cpu.program = middle([](const Outcome& r) { return r.cpu.program.count(); });
  out.cpu.web = middle([](const Outcome& r) { return r.cpu.web.count(); });
  return out;
}

Figures::Figures(std::vector<long> sizes) : sizes_(std::move(sizes)) {}

// A second call for the same size replaces the earlier length.
void Figures::records(long size, long records) { records_[size] = records; }

// Empty runs add no row at all; measuring the same name and size again replaces both the median
// and its run count.
void Figures::step(const std::string& name, long size, const std::vector<Outcome>& runs) {
  if (runs.empty()) return;
  if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
  steps_[name][size] = median(runs);
  // print_table reads this count with at(), which relies on it being stored together with the
  // median above.
  runs_[name][size] = static_cast<int>(runs.size());
}

void Figures::idle(const std::string& pill, long size, const Cpu& share) {
  idle_[pill][size] = share;
}

void Figures::memory(long size, std::size_t web_bytes, std::size_t program_bytes) {
  memory_[size] = {web_bytes, program_bytes};
}

// Returns a pointer into steps_, or null when either the name or the size was never recorded.
const Outcome* Figures::find(const std::string& name, long size) const {
  auto row = steps_.find(name);
  if (row == steps_.end()) return nullptr;
  auto it = row->second.find(size);
  return it == row->second.end() ? nullptr : &it->second;
}

// The first column is the empty log: step rows leave it blank, while the idle and memory rows fill
// it from size 0.
void Figures::print_table() const {
  std::printf("\n| | empty log |");
  for (long s : sizes_) std::printf(" %s records |", with_commas(s).c_str());
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < sizes_.size(); ++i) std::printf("---|");
  std::printf("\n| records in the log | |");
  for (long s : sizes_) {
    auto it = records_.find(s);
    std::printf(" %s |", it == records_.end() ? "" : with_commas(it->second).c_str());
  }
  // idle_ is a std::map, so the idle rows print sorted by pill name, not in the order they were
  // measured.
  for (const auto& [pill, by_size] : idle_) {
    std::printf("\n| idle, %s (program + web process, of one core) |", pill.c_str());
    auto empty = by_size.find(0);
    std::printf(" %s |", empty == by_size.end() ? "" : share(empty->second).c_str());
    for (long s : sizes_) {
      auto it = by_size.find(s);
      std::printf(" %s |", it == by_size.end() ? "" : share(it->second).c_str());
    }
  }
  for (const auto& name : order_) {
    std::printf("\n| %s (CPU of program + web process, wall) | |", name.c_str());
    for (long s : sizes_) {
      const Outcome* o = find(name, s);
      std::printf(" %s |", o ? cell(*o, runs_.at(name).at(s)).c_str() : "");
    }
  }
  // In memory_, first holds the web process's bytes and second the program's bytes.
  auto rss = [&](long s, bool web) {
    auto it = memory_.find(s);
    if (it == memory_.end()) return std::string();
    return fixed(mb(web ? it->second.first : it->second.second), 0) + " MB";
  };
  std::printf("\n| web process resident memory (VmRSS) | %s |", rss(0, true).c_str());
  for (long s : sizes_) std::printf(" %s |", rss(s, true).c_str());
  std::printf("\n| program resident memory (VmRSS) | %s |", rss(0, false).c_str());
  for (long s : sizes_) std::printf(" %s |", rss(s, false).c_str());
  std::printf("\n\n");
}

// Every verdict and every missing figure feeds into the result; each ratio is taken against the
// 1,000-record column, so without that column every ratio goal fails as missing.
bool Figures::print_goals() const {
  bool all = true;
  auto verdict = [&](const std::string& what, double value, double limit, const char* unit) {
    const bool pass = value <= limit;
    all = all && pass;
    std::printf("%s  %s: %.2f%s (goal at most %.2f%s)\n", pass ? "PASS" : "FAIL", what.c_str(),
                value, unit, limit, unit);
  };
  auto missing = [&](const std::string& what) {
    all = false;
    std::printf("FAIL  %s: not measured or not within the limit\n", what.c_str());
  };
  auto ratio = [&](const std::string& name, long size, double limit, bool wall) {
    const Outcome* base = find(name, 1000);
    const Outcome* at = find(name, size);
    const std::string what = name + (wall ? ", wall" : ", CPU") + " at " + with_commas(size) +
                             " records against 1,000";
    if (!base || !at || !base->finished || !at->finished) return missing(what);
    const double a = wall ? at->wall.count() : at->cpu.total().count();
    const double b = wall ? base->wall.count() : base->cpu.total().count();
    // A zero baseline gives a ratio of 0 instead of a division by zero.
    verdict(what, b > 0 ? a / b : 0, limit, "x");
  };
  auto within = [&](const std::string& name, long size, double limit_s) {
    const Outcome* at = find(name, size);
    const std::string what = name + ", wall at " + with_commas(size) + " records";
    if (!at || !at->finished) return missing(what);
    verdict(what, at->wall.count(), limit_s, " s");
  };
  // Uses records_, not steps_, so a size's goals are checked only when the log's length was
  // recorded for that column.
  auto has = [&](long size) { return records_.count(size) > 0; };

  std::printf("Goals (ratios within this run):\n");
  // For example, "search" at 0.050 s CPU with 1,000 records and 0.090 s with 40,000 gives 1.80x,
  // which is within 2.0.
  for (const char* name : kFlatSteps) {
    if (has(40000)) ratio(name, 40000, 2.0, false);
    if (has(100000)) ratio(name, 100000, 3.0, false);
  }
  if (has(40000)) ratio("one more frame", 40000, 2.0, false);
  if (has(40000)) ratio("settle after the burst", 40000, 2.5, true);
  auto grown = [&](long size, double limit_mb) {
    auto empty = memory_.find(0);
    auto at = memory_.find(size);
    const std::string what = "web process memory at " + with_commas(size) +
                             " records above the empty log";
    if (empty == memory_.end() || at == memory_.end()) return missing(what);
    verdict(what, mb(at->second.first) - mb(empty->second.first), limit_mb, " MB");
  };
  if (has(40000)) grown(40000, 150);
  if (has(100000)) grown(100000, 350);
  for (const auto& [pill, by_size] : idle_) {
    for (const auto& [size, c] : by_size) {
      // Every recorded pill and size, including the empty log, must stay at or below 2 % of one
      // core in total.
      verdict("idle " + pill + " at " + (size ? with_commas(size) + " records" : "an empty log"),
              c.total().count() * 100, 2.0, " % of one core");
    }
  }
  // Checked at every size, whether or not its record count was recorded.
  for (long size : sizes_) within("opening the 2 MB line", size, 0.3);
  if (has(40000)) {
    within("report dialog shown", 40000, 1.0);
    within("report preview shown", 40000, 1.0);
    within("export written", 40000, 1.0);
  }
  std::printf("%s\n", all ? "All goals met." : "Some goals are not met.");
  return all;
}

}  // namespace pylonne::bench
