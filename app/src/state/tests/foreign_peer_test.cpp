// A foreign OCPP-J station (the npm package ocpp-rpc in strict mode) against
// the local CSMS: its validator refuses any answer that breaks the official schemas.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "recorder.hpp"
#include "state/session_task.hpp"

namespace pylonne {
namespace {

using testing::Recorder;

struct StationRun {
  int status = -1;
  std::string output;
};

// Runs the station script to its end; the script bounds itself to 20 s and
// `timeout` bounds the node process as well.
StationRun run_station(std::uint16_t port, const std::string& protocol) {
  std::string cmd = "timeout 30 " NODE_EXECUTABLE " " PEERS_DIR "/ocpp_station.js ws://127.0.0.1:" +
                    std::to_string(port) + " CP-TEST " + protocol + " 2>&1";
  StationRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) run.output += buf.data();
  run.status = ::pclose(pipe);
  return run;
}

class ForeignStation : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(ForeignStation, StrictPeerAcceptsEveryAnswer) {
  if (!std::filesystem::exists(PEERS_DIR "/node_modules/ocpp-rpc")) {
    GTEST_SKIP() << "run scripts/setup to install the test peers";
  }
  auto [version, protocol] = GetParam();
  auto rec = Recorder::make();
  std::uint16_t port = testing::free_port();
  std::string id = testing::add_session(rec->state, "csms", version, port);
  run_session(rec, id, "csms", port);
  ASSERT_TRUE(rec->wait_note(id, "本地 CSMS 已监听 127.0.0.1:" + std::to_string(port)));

  StationRun run = run_station(port, protocol);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("OK"), std::string::npos) << run.output;
  ASSERT_TRUE(rec->wait_note(id, "充电桩断开连接"));
  Session s = testing::snapshot(rec->state, id);
  EXPECT_FALSE(s.seenActions.empty());
  for (const auto& note : testing::notes(s)) EXPECT_FALSE(note.starts_with("非法帧")) << note;
  rec->detach();
}

INSTANTIATE_TEST_SUITE_P(Versions, ForeignStation,
                         ::testing::Values(std::pair{std::string("1.6"), std::string("ocpp1.6")},
                                           std::pair{std::string("2.0.1"),
                                                     std::string("ocpp2.0.1")}));

}  // namespace
}  // namespace pylonne
