// Loading firmware and constants against the simulated unit, its answers
// delayed as a real link delays them, with the log window shown. The goal is
// a load time close to exchanges x latency: the unit, not the tool, should be
// what the engineer waits for.
//
// BM_LoadFirmware/BM_LoadConstants with latency 1000 and 100 us give the
// ratio of the load's time to exchanges x latency. BM_BareExchanges sends the
// same commands without file, log or window, for the floor that the
// simulated unit and the machine set. With latency 0 both give the cost of
// one exchange with nothing to wait for: the difference is what the loaders
// and the window add. `cpu` is the process's processor time over the wall
// time of the timed loads (1.0: one core busy throughout).

#include <benchmark/benchmark.h>

#include <time.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/comm/usb_driver.h"
#include "core/common/hex.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "gui/main/frm_load_pgm.h"
#include "latent_unit.h"
#include "support/sim_unit.h"

using namespace vantrel;
using bench::LatentUnit;
namespace fs = std::filesystem;

namespace {

constexpr int kImageRecords = 4096;  // 64 KiB in 16-byte records
constexpr int kConstants = 1792;     // EEPROM addresses 0-1791

// Processor time of the whole process (every thread), in seconds.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor over wall time of the timed parts: start() and stop() around
// each, the share reported as `cpu`.
struct CpuShare {
  double cpu = 0, wall = 0, cpu0 = 0, wall0 = 0;
  void start() {
    cpu0 = cpu_seconds();
    wall0 = wall_seconds();
  }
  void stop() {
    cpu += cpu_seconds() - cpu0;
    wall += wall_seconds() - wall0;
  }
  void report(benchmark::State& state) const { state.counters["cpu"] = wall > 0 ? cpu / wall : 0; }
};

uint8_t image_byte(int address) {
  return static_cast<uint8_t>(address * 7 + address / 256);
}

std::string full_image() {
  std::string text;
  for (int address = 0; address < kImageRecords * 16; address += 16) {
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    std::string data;
    for (int i = 0; i < 16; ++i) {
      sum += image_byte(address + i);
      data += byte_to_hex(image_byte(address + i));
    }
    text += ":10" + word_to_hex(address) + "00" + data + byte_to_hex(static_cast<uint8_t>(-sum)) +
            "\r\n";
  }
  return text + ":00000001FF\r\n";
}

std::string full_constants() {
  std::vector<uint8_t> bytes(kConstants);
  for (int i = 0; i < kConstants; ++i) bytes[static_cast<std::size_t>(i)] = image_byte(i);
  return constants_file_text({0, kConstants, "BENCH"}, bytes);
}

// The log window, with the time spent inside it counted.
class TimedWindow : public LogSink {
 public:
  void start(const std::string& caption) override {
    timed([&] { frm_load_pgm().start(caption); });
  }
  void update(std::string_view appended) override {
    ++updates;
    timed([&] { frm_load_pgm().update(appended); });
  }
  void progress(std::size_t done, std::size_t total) override {
    ++progresses;
    const double before = seconds;
    timed([&] { frm_load_pgm().progress(done, total); });
    progress_seconds += seconds - before;
  }
  void count_begins(std::string_view unit) override {
    timed([&] { frm_load_pgm().count_begins(unit); });
  }
  void count_ends(bool complete) override {
    timed([&] { frm_load_pgm().count_ends(complete); });
  }

  double seconds = 0, progress_seconds = 0;
  long updates = 0, progresses = 0;

 private:
  template <typename F>
  void timed(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

void report(benchmark::State& state, std::size_t exchanges, long latency_us) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["exchanges"] = static_cast<double>(exchanges);
  if (latency_us == 0) {
    state.counters["us_per_exchange"] =
        benchmark::Counter(runs * static_cast<double>(exchanges) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  } else {
    // Seconds per run over the seconds the unit takes: the rate's inverse.
    state.counters["ratio"] = benchmark::Counter(
        runs * static_cast<double>(exchanges) * static_cast<double>(latency_us) * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

// The first run also creates and first paints the window; the engineer pays
// that once a session. It stays out of the timing.
template <typename Load>
void time_loads(benchmark::State& state, Load load) {
  TimedWindow window;
  load(window);
  QCoreApplication::processEvents();
  window = TimedWindow();
  CpuShare share;
  for (auto _ : state) {
    share.start();
    load(window);
    share.stop();
    state.PauseTiming();
    QCoreApplication::processEvents();  // the paint the event loop does after a load
    state.ResumeTiming();
  }
  share.report(state);
  const double runs = static_cast<double>(state.iterations());
  state.counters["window_ms"] = window.seconds * 1000 / runs;
  state.counters["progress_ms"] = window.progress_seconds * 1000 / runs;
  state.counters["updates"] = static_cast<double>(window.updates) / runs;
  state.counters["progress"] = static_cast<double>(window.progresses) / runs;
}

void BM_LoadFirmware(benchmark::State& state) {
  const long latency_us = state.range(0);
  LatentUnit unit(latency_us);
  const std::string image = full_image();
  time_loads(state, [&](LogSink& window) {
    if (!load_firmware_text("bench.hex", image, window, connection()).complete())
      state.SkipWithError("the load failed");
  });
  report(state, kImageRecords + 1, latency_us);
}

void BM_LoadConstants(benchmark::State& state) {
  const long latency_us = state.range(0);
  LatentUnit unit(latency_us);
  const std::string file = full_constants();
  time_loads(state, [&](LogSink& window) {
    if (load_constants_text("bench.cst", file, 1791, window, connection()).errors != 0)
      state.SkipWithError("the load failed");
  });
  report(state, kConstants, latency_us);
}

// The same commands as the loads, sent directly: what the unit and the link
// take with no tool around them. Arguments: 0 the firmware's erase and
// records, 1 the constants' bytes; the latency.
void BM_BareExchanges(benchmark::State& state) {
  const long latency_us = state.range(1);
  LatentUnit unit(latency_us);
  const bool firmware = state.range(0) == 0;
  uint8_t data[16];
  CpuShare share;
  for (auto _ : state) {
    share.start();
    if (firmware) {
      erase_flash(connection());
      for (int address = 0; address < kImageRecords * 16; address += 16) {
        for (int i = 0; i < 16; ++i) data[i] = image_byte(address + i);
        write_flash_record(static_cast<uint16_t>(address), 0, data, connection());
      }
    } else {
      for (int address = 0; address < kConstants; ++address)
        write_eeprom_byte(static_cast<int16_t>(address), image_byte(address), connection());
    }
    share.stop();
  }
  share.report(state);
  report(state, firmware ? kImageRecords + 1 : kConstants, latency_us);
}

}  // namespace

BENCHMARK(BM_LoadFirmware)
    ->Arg(1000)
    ->Arg(100)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConstants)
    ->Arg(1000)
    ->Arg(100)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFirmware)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConstants)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExchanges)
    ->Args({0, 1000})
    ->Args({0, 100})
    ->Args({1, 1000})
    ->Args({1, 100})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExchanges)
    ->Args({0, 0})
    ->Args({1, 0})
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
