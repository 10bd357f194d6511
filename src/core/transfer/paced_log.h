#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "core/common/progress_log.h"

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
class PacedLog {
 public:
  static constexpr std::chrono::milliseconds kShowInterval{100};
  static constexpr std::chrono::milliseconds kProgressInterval{250};
  static constexpr std::chrono::milliseconds kLongestInterval{1000};
  static constexpr int kCostFactor = 200;

  PacedLog(OperationLog& log, std::size_t total_steps) : log_(log), total_(total_steps) {}

  // Shows the log if the last showing is long enough ago.
  void show() {
    const auto now = Clock::now();
    if (now < next_show_) return;
    log_.show();
    next_show_ = next_after(now, kShowInterval);
  }

  // One more step done: progress goes out when its whole percentage moved
  // and the last report is long enough ago, and always for the last step.
  void step() {
    ++done_;
    const std::size_t percent = total_ ? done_ * 100 / total_ : 100;
    if (percent == percent_) return;
    const auto now = Clock::now();
    if (now < next_progress_ && done_ < total_) return;
    percent_ = percent;
    log_.progress(done_, total_);
    next_progress_ = next_after(now, kProgressInterval);
  }

 private:
  using Clock = std::chrono::steady_clock;

  static Clock::time_point next_after(Clock::time_point call, Clock::duration shortest) {
    const auto end = Clock::now();
    const Clock::duration pause = (end - call) * kCostFactor;
    return end + std::clamp(pause, shortest, Clock::duration(kLongestInterval));
  }

  OperationLog& log_;
  Clock::time_point next_show_{};
  Clock::time_point next_progress_{};
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t percent_ = 101;
};

}  // namespace vantrel
