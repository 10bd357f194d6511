// Opening Constants > All Constants on the larger sample application
// (VTR-PUMP: 8 constants on 10 bytes of its 20-byte constants area) against
// the simulated unit, its answers delayed as a real link delays them. The
// window reads each byte the definitions use once and nothing else, so
// opening it should take about bytes x latency.
//
// `exchanges` counts the exchanges of one opening, `ratio` its time over
// exchanges x latency.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/comm/usb_driver.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_table.h"
#include "core/program/program.h"
#include "gui/constants/all_constants_window.h"
#include "latent_unit.h"
#include "support/sim_unit.h"

using namespace vantrel;
using bench::LatentUnit;
namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(VANTREL_SAMPLES_DIR) / "VTR-PUMP";

// Exchanges since `before`: the sequence number runs 0..254.
int exchanges_since(uint8_t before) {
  return (connection().seq_num - before + 255) % 255;
}

void BM_OpenAllConstants(benchmark::State& state) {
  const long latency_us = state.range(0);
  LatentUnit unit(latency_us);
  Definitions defs;
  if (!defs.load((kSample / "VTR-PUMP.def").string())) state.SkipWithError("no definitions");
  Program prog;
  prog.app_dir = kSample.string() + "/";
  int exchanges = 0;
  double load_s = 0;
  for (auto _ : state) {
    const uint8_t before = connection().seq_num;
    AllConstantsWindow window(UnitContext{connection(), defs, prog});
    const auto t0 = std::chrono::steady_clock::now();
    window.load();
    load_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    exchanges = exchanges_since(before);
  }
  state.counters["load_ms"] = load_s * 1000 / static_cast<double>(state.iterations());
  const double runs = static_cast<double>(state.iterations());
  state.counters["exchanges"] = exchanges;
  state.counters["area_bytes"] = defs.const_size;
  if (latency_us > 0)
    state.counters["ratio"] =
        benchmark::Counter(runs * exchanges * static_cast<double>(latency_us) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same reads sent directly, with no table or window: the floor that the
// simulated unit and the machine set.
void BM_BareReads(benchmark::State& state) {
  const long latency_us = state.range(0);
  LatentUnit unit(latency_us);
  for (auto _ : state)
    for (int16_t address = 256; address < 266; ++address) read_eeprom_byte(address, connection());
  if (latency_us > 0)
    state.counters["ratio"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 10 * static_cast<double>(latency_us) * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The table's read alone, without the window.
void BM_ReadTable(benchmark::State& state) {
  const long latency_us = state.range(0);
  LatentUnit unit(latency_us);
  Definitions defs;
  if (!defs.load((kSample / "VTR-PUMP.def").string())) state.SkipWithError("no definitions");
  NullLogSink log;
  for (auto _ : state) {
    ConstantTable table;
    table.read(defs, connection(), log);
  }
}

}  // namespace

BENCHMARK(BM_ReadTable)->Arg(1000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReads)
    ->Arg(1000)
    ->Arg(0)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAllConstants)
    ->Arg(1000)
    ->Arg(0)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
