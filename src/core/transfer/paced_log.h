#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "core/common/progress_log.h"
#include "core/common/waiting.h"

namespace vantrel {

// Passes a running operation's log and progress to the sink at a pace a
// person can follow and the sink can afford. A load sends up to thousands of
// commands a second; a window that took every line and every percent as it
// came (a progress bar repaints at once) would cost more than the unit takes
// to answer. So the log goes out at most ten times a second and the progress
// four times, and less often still when the sink is slow: each call is
// followed by a pause of kCostFactor times what it took, so that the sink
// never takes more than about one part in kCostFactor of the run. The sink
// still receives every line, in order; where the log must be seen at once,
// such as the summary, the operation shows it itself (OperationLog::show).
//
// What is due is not passed on at once but left as idle work, which the
// next exchange's wait does while the unit works on the command, one piece
// (the log or the progress) a wait: so the sink's time is mostly the unit's
// time, not added to it. Where no wait takes it (a unit that answers at
// once), the operation's next call does it after kLongestDeferral.
class PacedLog : public IdleWork {
 public:
  static constexpr std::chrono::milliseconds kShowInterval{100};
  static constexpr std::chrono::milliseconds kProgressInterval{250};
  static constexpr std::chrono::milliseconds kLongestInterval{1000};
  static constexpr std::chrono::milliseconds kLongestDeferral{20};
  static constexpr int kCostFactor = 200;

  PacedLog(OperationLog& log, std::size_t total_steps) : log_(log), total_(total_steps) {}

  // Shows the log if the last showing is long enough ago.
  void show() {
    const auto now = Clock::now();
    if (show_due_) {
      if (now >= show_due_since_ + kLongestDeferral) show_now();
    } else if (now >= next_show_) {
      show_due_ = true;
      show_due_since_ = now;
    }
  }

  // One more step done: progress goes out when its whole percentage moved
  // and the last report is long enough ago, and always (at once) for the
  // last step.
  void step() {
    ++done_;
    const std::size_t percent = total_ ? done_ * 100 / total_ : 100;
    if (done_ >= total_ && percent != percent_) {
      percent_ = percent;
      progress_now();
      return;
    }
    if (progress_due_) {
      if (Clock::now() >= progress_due_since_ + kLongestDeferral) progress_now();
      return;
    }
    if (percent == percent_) return;
    const auto now = Clock::now();
    if (now < next_progress_) return;
    percent_ = percent;
    progress_due_ = true;
    progress_due_since_ = now;
  }

  bool run() override {
    if (show_due_) {
      show_now();
      return true;
    }
    if (progress_due_) {
      progress_now();
      return true;
    }
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void show_now() {
    const auto start = Clock::now();
    show_due_ = false;
    log_.show();
    next_show_ = next_after(start, kShowInterval);
  }

  void progress_now() {
    const auto start = Clock::now();
    progress_due_ = false;
    log_.progress(done_, total_);
    next_progress_ = next_after(start, kProgressInterval);
  }

  static Clock::time_point next_after(Clock::time_point call, Clock::duration shortest) {
    const auto end = Clock::now();
    const Clock::duration pause = (end - call) * kCostFactor;
    return end + std::clamp(pause, shortest, Clock::duration(kLongestInterval));
  }

  OperationLog& log_;
  Clock::time_point next_show_{};
  Clock::time_point next_progress_{};
  Clock::time_point show_due_since_{};
  Clock::time_point progress_due_since_{};
  bool show_due_ = false;
  bool progress_due_ = false;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t percent_ = 101;
};

}  // namespace vantrel
