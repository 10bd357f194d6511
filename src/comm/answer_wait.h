#pragma once

#include <chrono>

namespace vantrel {

// How an exchange waits for the unit's answer without holding a processor.
// Polling without pause sees an answer the moment it arrives but burns a
// whole core; sleeping between checks costs the time a sleep overshoots. So
// the wait learns how long the unit typically takes, sleeps until just before
// that, and polls without pause only around it. An answer later than usual
// is checked for in short sleeps that grow with the wait (a lost answer costs
// little processor over its whole limit). After about a tenth of a second,
// and about every tenth after, the program's waiting hook runs.
class AnswerWait {
 public:
  using Clock = std::chrono::steady_clock;

  // `typical`: the answer time learned over the earlier exchanges, updated
  // when this one is answered.
  explicit AnswerWait(Clock::duration& typical);

  Clock::time_point sent() const { return sent_; }
  // Called after a check that found no answer, at `now`.
  void pause(Clock::time_point now);
  // The answer is there.
  void answered();

  static constexpr auto kFirstPoll = std::chrono::microseconds(30);
  static constexpr auto kWakeEarly = std::chrono::microseconds(60);
  static constexpr auto kLongestSleep = std::chrono::milliseconds(2);
  static constexpr auto kHookInterval = std::chrono::milliseconds(100);

 private:
  Clock::duration& typical_;
  Clock::time_point sent_;
  Clock::time_point next_hook_;
};

// Sleeps about `duration` (at least a few microseconds), with the finest
// timer the system offers.
void sleep_briefly(std::chrono::steady_clock::duration duration);

}  // namespace vantrel
