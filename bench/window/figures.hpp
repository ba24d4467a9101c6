#pragma once
// What the real-window bench found, printed as one table with a column per
// length of the log, and the goals checked against it.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "meter.hpp"

namespace pylonne::bench {

class Figures {
 public:
  // The lengths of the log the bench aims at: 1,000, 40,000, 100,000.
  explicit Figures(std::vector<long> sizes);

  const std::vector<long>& sizes() const { return sizes_; }

  // The log's real length at the column of `size`.
  void records(long size, long records);
  // A step measured at `size`; several runs of a cheap step give their median.
  void step(const std::string& name, long size, const std::vector<Outcome>& runs);
  // Idle, as shares of one core; size 0 is the empty log.
  void idle(const std::string& pill, long size, const Cpu& share);
  // The web process's resident memory; size 0 is the empty log.
  void memory(long size, std::size_t web_bytes, std::size_t program_bytes);

  void print_table() const;
  // Prints each goal with PASS or FAIL; whether all passed.
  bool print_goals() const;

 private:
  const Outcome* find(const std::string& name, long size) const;

  std::vector<long> sizes_;
  std::map<long, long> records_;
  std::vector<std::string> order_;
  std::map<std::string, std::map<long, Outcome>> steps_;
  std::map<std::string, std::map<long, int>> runs_;
  std::map<std::string, std::map<long, Cpu>> idle_;
  std::map<long, std::pair<std::size_t, std::size_t>> memory_;
};

// The median of each figure of the runs (all of which finished), or the
// first unfinished run.
Outcome median(const std::vector<Outcome>& runs);

}  // namespace pylonne::bench
