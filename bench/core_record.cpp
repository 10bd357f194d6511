// What the safety net adds to a constants load beside its exchanges: the
// record opened, the file's digest, the backup file written, the row added.

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/record/operations.h"
#include "core/record/safety_net.h"
#include "core/transfer/constants_file.h"
#include "support/sim_unit.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The times summed over the iterations, as each iteration's mean: the plain
// operation, the one with the net, the exchanges the net adds, and what is
// left of the difference.
void report(benchmark::State& state, double plain_ms, double net_ms, double exchanges_ms) {
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain_ms / n;
  state.counters["net_ms"] = net_ms / n;
  state.counters["added_exchanges_ms"] = exchanges_ms / n;
  state.counters["beside_exchanges_ms"] = (net_ms - plain_ms - exchanges_ms) / n;
}

// One constants load with the net and one without, and the exchanges the net
// adds ('v', 's' and the backup's reads) sent bare: what remains of the
// difference is the net's own time, the backup's file included.
void BM_NetBesideExchanges(benchmark::State& state) {
  test::TempDir data;
  test::SimUnit unit;
  Connection& conn = unit.open();
  conn.query_application();
  const ConstantsArea area{0, static_cast<int>(state.range(0)), "VTR-PUMP"};
  const std::string file =
      constants_file_text(area, std::vector<uint8_t>(static_cast<std::size_t>(area.size), 0x5A));
  NullLogSink sink;
  double plain_ms = 0, net_ms = 0, exchanges_ms = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    load_constants_text("a.cst", file, 1791, sink, conn);
    plain_ms += ms_since(start);

    start = Clock::now();
    {
      std::unique_ptr<ServiceRecord> store;
      const SafetyNet net = open_safety_net({true, data.path()}, store);
      ConstantsLoadRequest request;
      request.area = area;
      request.address_limit = 1791;
      const ConstantsLoadResult load =
          load_constants_operation({conn, net, sink}, "a.cst", file, request);
      if (!load.net.recorded || !load.ok()) state.SkipWithError("the load or its row failed");
    }
    net_ms += ms_since(start);

    start = Clock::now();
    read_monitor_version(conn);
    read_serial_number(conn);
    for (int i = 0; i < area.size; ++i) read_eeprom_byte(static_cast<int16_t>(i), conn);
    exchanges_ms += ms_since(start);
  }
  report(state, plain_ms, net_ms, exchanges_ms);
}

// The row alone, into a record that already holds rows, with a constants
// load's log of `range(0)` bytes.
void BM_AddRow(benchmark::State& state) {
  test::TempDir data;
  std::string error;
  auto store = open_service_record(data.path(), error);
  RecordRow row;
  row.time_utc = "2026-12-16T10:00:00.000Z";
  row.serial_number = "MRZ3-000417";
  row.log_text.assign(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    row.uuid.clear();  // a row of its own each time: the store gives it a new id
    if (!store->add(row, error)) state.SkipWithError(error.c_str());
  }
}

// The record alone: one byte written with the net (the record opened, the
// row added, the record closed, as one vantrelctl run does) and without, and
// the exchanges the net adds ('v', 's' and the old value's 'R') sent bare.
void BM_RecordBesideExchanges(benchmark::State& state) {
  test::TempDir data;
  test::SimUnit unit;
  Connection& conn = unit.open();
  conn.query_application();
  double plain_ms = 0, net_ms = 0, exchanges_ms = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    write_eeprom_byte(300, 7, conn);
    plain_ms += ms_since(start);

    start = Clock::now();
    {
      std::unique_ptr<ServiceRecord> store;
      const SafetyNet net = open_safety_net({true, data.path()}, store);
      const ByteWriteResult write = write_byte_operation(conn, net, 300, 7);
      if (!write.net.recorded) state.SkipWithError(write.net.record_error.c_str());
    }
    net_ms += ms_since(start);

    start = Clock::now();
    read_monitor_version(conn);
    read_serial_number(conn);
    read_eeprom_byte(300, conn);
    exchanges_ms += ms_since(start);
  }
  report(state, plain_ms, net_ms, exchanges_ms);
}

// The record opened (and closed again), as each vantrelctl run does.
void BM_OpenRecord(benchmark::State& state) {
  test::TempDir data;
  std::string error;
  open_service_record(data.path(), error);
  for (auto _ : state)
    if (!open_service_record(data.path(), error)) state.SkipWithError(error.c_str());
}

// The backup's file: made beside its place, flushed to the disk, renamed.
void BM_BackupFile(benchmark::State& state) {
  test::TempDir data;
  const std::string text = constants_file_text({0, 1791, "VTR-PUMP"}, std::vector<uint8_t>(1791));
  std::string error;
  for (auto _ : state)
    if (!write_file_safely(data / "b.cst", text, FileAccess::keep, error))
      state.SkipWithError(error.c_str());
}

}  // namespace

// The VTR-PUMP area (20 bytes) and the whole user area (1791 bytes: an area
// must end below the limit).
BENCHMARK(BM_NetBesideExchanges)->Arg(20)->Arg(1791)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordBesideExchanges)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRow)->Arg(1000)->Arg(60000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
