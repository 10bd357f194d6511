#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>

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
//
// The progress counts `unit`s ("records", "bytes"), from none, reported as
// the count begins. The full count is reported only by finish() for an
// operation that ended well: a failed one never looks complete.
class PacedLog : public IdleWork {
 public:
  static constexpr std::chrono::milliseconds kShowInterval{100};
  static constexpr std::chrono::milliseconds kProgressInterval{250};
  static constexpr std::chrono::milliseconds kLongestInterval{1000};
  static constexpr std::chrono::milliseconds kLongestDeferral{20};
  static constexpr int kCostFactor = 200;

  PacedLog(OperationLog& log, std::size_t total_steps, std::string_view unit)
      : log_(log), total_(total_steps) {
    log_.count_begins(unit);
    // Outside the pace: the first percent is reported as soon as it is due.
    if (total_ > 0) log_.progress(0, total_);
  }

  // Shows the log if the last showing is long enough ago.
  void show() {
    const auto now = Clock::now();
    if (shows_.overdue(now))
      show_now();
    else if (!shows_.due)
      shows_.fall_due(now);
  }

  // One more step done: progress goes out when its whole percentage moved
  // and the last report is long enough ago. The last step is finish()'s to
  // report.
  void step() {
    ++done_;
    if (done_ >= total_) {
      progress_.due = false;
      return;
    }
    const std::size_t percent = done_ * 100 / total_;
    if (progress_.due) {
      if (progress_.overdue(Clock::now())) progress_now();
      return;
    }
    if (percent != percent_ && progress_.fall_due(Clock::now())) percent_ = percent;
  }

  // The operation is over: `complete` when it ended well, which reports the
  // full count at once; a failed one's progress stays where it was.
  void finish(bool complete) {
    progress_.due = false;
    if (complete && total_ > 0) {
      done_ = total_;
      progress_now();
    }
    log_.count_ends(complete);
  }

  bool run() override {
    if (shows_.due) {
      show_now();
      return true;
    }
    if (progress_.due) {
      progress_now();
      return true;
    }
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // One kind of report (the log, or the progress) and its pace.
  struct Report {
    Clock::duration shortest;  // the least time from one to the next
    Clock::time_point next{};
    Clock::time_point due_since{};
    bool due = false;

    // Due from `now` on, if the last one is long enough ago.
    bool fall_due(Clock::time_point now) {
      if (now < next) return false;
      due = true;
      due_since = now;
      return true;
    }
    // Due so long that no wait is going to take it.
    bool overdue(Clock::time_point now) const { return due && now >= due_since + kLongestDeferral; }
    // Passes it on through `send`; the next one waits by what that took.
    template <typename Send>
    void send(Send send) {
      const auto start = Clock::now();
      due = false;
      send();
      const auto end = Clock::now();
      const Clock::duration pause = (end - start) * kCostFactor;
      next = end + std::clamp(pause, shortest, Clock::duration(kLongestInterval));
    }
  };

  void show_now() {
    shows_.send([this] { log_.show(); });
  }
  void progress_now() {
    progress_.send([this] { log_.progress(done_, total_); });
  }

  OperationLog& log_;
  Report shows_{kShowInterval};
  Report progress_{kProgressInterval};
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t percent_ = 101;
};

}  // namespace vantrel
