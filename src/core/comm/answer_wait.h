#pragma once

#include <algorithm>
#include <chrono>

namespace vantrel {

// What the waits have learned: how long the unit typically takes to answer,
// and how much later than asked this machine wakes from a short sleep.
struct AnswerPace {
  std::chrono::steady_clock::duration typical{};
  std::chrono::steady_clock::duration oversleep{std::chrono::microseconds(20)};
};

// How an exchange waits for the unit's answer without holding a processor.
// Polling without pause sees an answer the moment it arrives but burns a
// whole core; sleeping between checks costs the time a sleep overshoots. So
// an answer due within the driver's read time-out is read at once: the
// driver's read blocks until the answer comes, and neither polls nor wakes
// late. Failing that (the read timed out), or for an answer due later, the
// wait sleeps until just before the unit's typical answer time (earlier by
// what sleeps here overshoot), and polls without pause only around it. A
// wait too short to sleep through profitably is polled. An answer later than
// usual is checked for in short sleeps that grow with the wait, so a lost
// answer costs little processor over its whole limit. Before it reads or
// sleeps long a wait hands the time to the thread's idle work (the log
// window's updates). After about a tenth of a second, and about every tenth
// after, the program's waiting hook runs.
class AnswerWait {
 public:
  using Clock = std::chrono::steady_clock;

  // `pace`: what the earlier exchanges taught, updated by this one.
  explicit AnswerWait(AnswerPace& pace);

  Clock::time_point sent() const { return sent_; }
  // Called after a check that found no answer, at `now`. True when the
  // caller is to read now, the driver's read blocking until the answer
  // comes (at most once a wait); after a read that timed out with nothing
  // the caller checks again.
  bool pause(Clock::time_point now);
  // The answer is there.
  void answered();

  static constexpr auto kFirstPoll = std::chrono::microseconds(10);
  static constexpr auto kMostEarly = std::chrono::microseconds(40);
  static constexpr auto kShortestSleep = std::chrono::microseconds(150);
  static constexpr auto kLongestSleep = std::chrono::milliseconds(2);
  static constexpr auto kHookInterval = std::chrono::milliseconds(100);
  // An answer typically due within this is read blocking: inside the 5 ms
  // read time-out the connection sets the driver.
  static constexpr auto kBlockingRead = std::chrono::milliseconds(4);

 private:
  // How long before the typical answer a sleep ends: what sleeps overshoot
  // here, but no more than kMostEarly, so that a busy machine (where every
  // wake comes late) does not turn the wait back into a poll.
  Clock::duration early() const {
    return std::min<Clock::duration>(pace_.oversleep, kMostEarly) + std::chrono::microseconds(20);
  }
  void sleep_learning(Clock::duration duration);

  AnswerPace& pace_;
  Clock::time_point sent_;
  Clock::time_point next_hook_;
  bool idle_work_done_ = false;
  bool read_tried_ = false;
  // The last check came after the long sleep or the idle work, which may
  // have ended well after the answer came.
  bool came_back_late_ = false;
};

// Sleeps about `duration` (at least a few microseconds), with the finest
// timer the system offers.
void sleep_briefly(std::chrono::steady_clock::duration duration);

#ifdef _WIN32
// The same where Windows has no high-resolution waitable timer (before
// Windows 10 1803): whole milliseconds at the finest timer period, set once
// for the process; a wait of less yields the processor instead.
void sleep_by_timer_period(std::chrono::steady_clock::duration duration);
#endif

}  // namespace vantrel
