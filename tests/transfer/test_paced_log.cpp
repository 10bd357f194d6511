#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/common/waiting.h"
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

// An operation one line and one step in, with both falling due.
struct OneStepIn {
  explicit OneStepIn(std::size_t total_steps) : paced(log, total_steps, "records") {
    log.line("Writing 1");
    paced.show();
    paced.step();
  }
  test::RecordingSink sink;
  OperationLog log{sink, "Loading Program"};
  PacedLog paced;
};

}  // namespace

// After an update that took 3 ms the next waits at least 600 ms (200 times
// as long), where a quick sink's waits a tenth of a second: so a quarter of a
// second of steps after the first showing shows the log no more, however
// busy the machine (which only makes fewer showings); nothing is lost
// meanwhile. How long the pauses are is bench/'s to measure.
TEST(PacedLog, ASlowSinkIsShownLessOften) {
  SlowSink sink;
  OperationLog log(sink, "Loading Program");
  PacedLog paced(log, 0, "records");
  int lines = 0;
  const auto next_line = [&] {
    log.line("Writing " + std::to_string(++lines));
    paced.show();
    std::this_thread::sleep_for(1ms);
  };
  while (sink.updates == 0) next_line();
  const auto end = std::chrono::steady_clock::now() + 250ms;
  while (std::chrono::steady_clock::now() < end) next_line();
  EXPECT_EQ(sink.updates, 1);
  log.show();
  EXPECT_EQ(sink.lines().size(), static_cast<std::size_t>(lines));
  EXPECT_EQ(sink.lines().back(), "Writing " + std::to_string(lines));
}

// The count is reported from none as it begins; its total only when the
// operation ends well, so that a failed one never looks complete, not even
// through what was left for the waits.
TEST(PacedLog, TheFullCountIsReportedOnlyForAnOperationThatEndedWell) {
  for (const bool ended_well : {true, false}) {
    test::RecordingSink sink;
    OperationLog log(sink, "Loading Constants");
    PacedLog paced(log, 5000, "bytes");
    EXPECT_EQ(sink.unit, "bytes");
    EXPECT_EQ(sink.last_total, 5000u);
    EXPECT_EQ(sink.last_done, 0u);
    for (int i = 0; i < 5000; ++i) paced.step();
    run_all_idle_work();
    EXPECT_LT(sink.last_done, 5000u);
    EXPECT_EQ(sink.counts_ended, 0);
    paced.finish(ended_well);
    EXPECT_EQ(sink.last_done == 5000u, ended_well);
    EXPECT_EQ(sink.counts_ended, 1);
    EXPECT_EQ(sink.complete, ended_well);
  }
}

// What is due waits for the next wait for the unit, which does one piece a
// wait: first the log, then the progress.
TEST(PacedLog, WhatIsDueIsLeftForTheWaitOnePieceAtATime) {
  OneStepIn op(1000);
  const test::RecordingSink& sink = op.sink;
  EXPECT_EQ(sink.updates, 0);
  EXPECT_EQ(sink.last_done, 0u);
  ASSERT_TRUE(run_idle_work());
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"Writing 1"});
  EXPECT_EQ(sink.last_done, 0u);
  ASSERT_TRUE(run_idle_work());
  EXPECT_EQ(sink.last_done, 1u);
  EXPECT_FALSE(run_idle_work());
}

// A unit that answers at once leaves no wait to do it: the operation's own
// calls do it a little later, and the full count goes out at once as it
// ends.
TEST(PacedLog, WithoutAWaitTheOperationPassesItOnItself) {
  OneStepIn op(3);
  const test::RecordingSink& sink = op.sink;
  PacedLog& paced = op.paced;
  std::this_thread::sleep_for(PacedLog::kLongestDeferral + 5ms);
  paced.show();
  paced.step();
  EXPECT_EQ(sink.lines(), std::vector<std::string>{"Writing 1"});
  EXPECT_EQ(sink.last_done, 2u);
  paced.step();
  paced.finish(true);
  EXPECT_EQ(sink.last_done, 3u);
  EXPECT_FALSE(run_idle_work());
}

// The idle work is the latest operation's while it lives, then the one it
// interrupted; and before the program ends, what was left for the waits
// reaches the sink with the log.
TEST(PacedLog, IdleWorkFollowsTheOperationsAndIsFlushed) {
  test::RecordingSink outer_sink, inner_sink;
  OperationLog outer_log(outer_sink, "Loading Constants");
  PacedLog outer(outer_log, 10, "bytes");
  {
    OperationLog inner_log(inner_sink, "Backup");
    PacedLog inner(inner_log, 10, "bytes");
    inner.step();
    outer.step();
    ASSERT_TRUE(run_idle_work());
    EXPECT_EQ(inner_sink.last_done, 1u);
    EXPECT_EQ(outer_sink.last_done, 0u);
    EXPECT_FALSE(run_idle_work()) << "the interrupted operation waits for its turn";
  }
  outer_log.line("Writing 1");
  flush_current_log();
  EXPECT_EQ(outer_sink.last_done, 1u);
  EXPECT_EQ(outer_sink.lines(), std::vector<std::string>{"Writing 1"});
  EXPECT_EQ(outer_sink.flushes, 1);
  EXPECT_FALSE(run_idle_work());
}
