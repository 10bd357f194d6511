// The log window under a long operation: a 2048-line log, updated after
// every line as the constants loader does, in a window shown offscreen. The
// time per line at the start and at the end of the operation should be
// about equal; replacing the whole text at each update (the reference) grows
// with the log.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>

#include "core/common/progress_log.h"
#include "gui/main/frm_load_pgm.h"

namespace {

constexpr int kLines = 2048;
constexpr int kWindow = 256;  // lines timed at each end

using Clock = std::chrono::steady_clock;

std::string line_text(int i) {
  char text[64];
  std::snprintf(text, sizeof text, "Writing %02X to address - %04X", i & 0xFF, 0x100 + i);
  return text;
}

void report(benchmark::State& state, double first_ns, double last_ns) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["first_us_per_line"] = first_ns / 1000.0 / (kWindow * runs);
  state.counters["last_us_per_line"] = last_ns / 1000.0 / (kWindow * runs);
  state.counters["last_to_first"] = last_ns / first_ns;
}

void BM_LogWindow2048Lines(benchmark::State& state) {
  double first_ns = 0, last_ns = 0;
  for (auto _ : state) {
    vantrel::OperationLog log(vantrel::frm_load_pgm(), "Loading Constants");
    log.progress(0, kLines);
    for (int i = 0; i < kLines; ++i) {
      auto t0 = Clock::now();
      log.line(line_text(i));
      log.show();
      log.progress(static_cast<std::size_t>(i + 1), kLines);
      double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      if (i < kWindow) first_ns += ns;
      if (i >= kLines - kWindow) last_ns += ns;
    }
    log.summary("Loading complete.  Errors = 0");
    QCoreApplication::processEvents();  // the event loop's paint after the operation
  }
  report(state, first_ns, last_ns);
}
BENCHMARK(BM_LogWindow2048Lines)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: every update sets the whole text anew.
void BM_ReplaceWholeText2048Lines(benchmark::State& state) {
  QPlainTextEdit box;
  box.resize(400, 200);
  box.show();
  double first_ns = 0, last_ns = 0;
  for (auto _ : state) {
    QString text;
    for (int i = 0; i < kLines; ++i) {
      auto t0 = Clock::now();
      text += QString::fromStdString(line_text(i)) + "\r\n";
      box.setPlainText(text);
      double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      if (i < kWindow) first_ns += ns;
      if (i >= kLines - kWindow) last_ns += ns;
    }
  }
  report(state, first_ns, last_ns);
}
BENCHMARK(BM_ReplaceWholeText2048Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
