#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/transfer/paced_log.h"
#include "recording_sink.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// A window that takes its time over every update.
struct SlowSink : test::RecordingSink {
  void update(std::string_view appended) override {
    std::this_thread::sleep_for(3ms);
    RecordingSink::update(appended);
  }
};

}  // namespace

// After an update that took 3 ms the next waits at least 600 ms, so a quarter
// of a second of steps shows the log once; nothing is lost meanwhile.
TEST(PacedLog, ASlowSinkIsShownLessOften) {
  SlowSink sink;
  OperationLog log(sink, "Loading Program");
  PacedLog paced(log, 0);
  const auto end = std::chrono::steady_clock::now() + 250ms;
  int lines = 0;
  while (std::chrono::steady_clock::now() < end) {
    log.line("Writing " + std::to_string(++lines));
    paced.show();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(sink.updates, 1);
  log.show();
  EXPECT_EQ(sink.lines().size(), static_cast<std::size_t>(lines));
  EXPECT_EQ(sink.lines().back(), "Writing " + std::to_string(lines));
}

TEST(PacedLog, ProgressEndsWithTheLastStep) {
  test::RecordingSink sink;
  OperationLog log(sink, "Loading Program");
  PacedLog paced(log, 5000);
  for (int i = 0; i < 5000; ++i) paced.step();
  EXPECT_EQ(sink.last_done, 5000u);
  EXPECT_EQ(sink.last_total, 5000u);
}
