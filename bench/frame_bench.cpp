// Throughput of the protocol core on the frames a busy session sees most.
#include <benchmark/benchmark.h>

#include <string>

#include "ocpp/actions.hpp"
#include "ocpp/frame.hpp"

namespace {

// The CALL text is built once, outside the timed loop, so only parse_frame is timed; bytes
// processed are the iterations times the text's length.
void BM_ParseMeterValuesCall(benchmark::State& state) {
  const ocpp::CpProfile profile = ocpp::default_cp_profile();
  const std::string text = ocpp::build_call("1700000000000123", "MeterValues",
                                            ocpp::build_cp_call("1.6", "MeterValues", profile));
  for (auto _ : state) benchmark::DoNotOptimize(ocpp::parse_frame(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseMeterValuesCall);

// Each iteration also makes a new message id and payload, so the time includes both along with the
// framing.
void BM_BuildTransactionEventCall(benchmark::State& state) {
  const ocpp::CpProfile profile = ocpp::default_cp_profile();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ocpp::build_call(ocpp::new_message_id(), "TransactionEvent",
                         ocpp::build_cp_call("2.0.1", "TransactionEvent:Updated", profile)));
  }
}
BENCHMARK(BM_BuildTransactionEventCall);

void BM_RejectDeepNesting(benchmark::State& state) {
  // The input is N opening brackets and no closing ones, at depths of 1,024 and 1,048,576, to show
  // how parsing cost grows with nesting depth.
  const std::string text(static_cast<std::size_t>(state.range(0)), '[');
  for (auto _ : state) benchmark::DoNotOptimize(ocpp::parse_frame(text));
}
BENCHMARK(BM_RejectDeepNesting)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
