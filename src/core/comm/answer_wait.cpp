#include "core/comm/answer_wait.h"

#include <algorithm>
#include <thread>

#include "core/common/waiting.h"

#ifdef _WIN32
#include <windows.h>
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#elif defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vantrel {

AnswerWait::AnswerWait(AnswerPace& pace)
    : pace_(pace), sent_(Clock::now()), next_hook_(sent_ + kHookInterval) {}

bool AnswerWait::pause(Clock::time_point now) {
  came_back_late_ = false;
  if (now >= next_hook_) {
    while_waiting();
    next_hook_ = Clock::now() + kHookInterval;
    return false;
  }
  const Clock::duration waited = now - sent_;
  // Answers that come at once are polled for; a unit known to take longer
  // is not: the polls would find nothing and only cost processor time.
  if (waited < kFirstPoll && pace_.typical < kShortestSleep) return false;
  const Clock::duration to_wake = pace_.typical - early() - waited;
  if (to_wake >= kShortestSleep) {
    // Time to spare: the idle work first (once a wait), then the caller
    // looks for the answer again and comes back to read or sleep.
    if (!idle_work_done_) {
      idle_work_done_ = true;
      if (run_idle_work()) {
        came_back_late_ = true;
        return false;
      }
    }
    // A read returns as the answer comes: what it took is the unit's time.
    if (!read_tried_ && pace_.typical - waited < kBlockingRead) {
      read_tried_ = true;
      return true;
    }
    sleep_learning(std::min<Clock::duration>(to_wake, kLongestSleep));
    came_back_late_ = true;
    return false;
  }
  // Around the usual time: poll. Later than that: short sleeps.
  if (waited < pace_.typical + early()) return false;
  sleep_briefly(
      std::clamp<Clock::duration>(waited / 16, std::chrono::microseconds(20), kLongestSleep));
  return false;
}

void AnswerWait::sleep_learning(Clock::duration duration) {
  const auto start = Clock::now();
  sleep_briefly(duration);
  const Clock::duration over = Clock::now() - start - duration;
  pace_.oversleep +=
      (std::max<Clock::duration>(over, Clock::duration::zero()) - pace_.oversleep) / 8;
}

void AnswerWait::answered() {
  const Clock::duration took = Clock::now() - sent_;
  Clock::duration& typical = pace_.typical;
  // Follow a quicker unit at once; a slower one only step by step, so that
  // one long command (the erase) does not make every later wait oversleep.
  // An answer found waiting at the first look after the long sleep or the
  // idle work came at some time before it: that they ended late says nothing
  // of the unit.
  if (typical == Clock::duration::zero() || took < typical)
    typical = took;
  else if (!came_back_late_)
    typical += std::min<Clock::duration>((took - typical) / 8, typical / 8);
}

#ifdef _WIN32

void sleep_briefly(std::chrono::steady_clock::duration duration) {
  // A high-resolution waitable timer sleeps to a fraction of a millisecond;
  // where there is none, the millisecond timer period set once.
  thread_local HANDLE timer = CreateWaitableTimerExW(
      nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  const auto hundreds_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration) / 100;
  if (timer) {
    LARGE_INTEGER due;
    due.QuadPart = -std::max<long long>(hundreds_ns.count(), 1);  // relative
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
      return;
    }
  }
  sleep_by_timer_period(duration);
}

void sleep_by_timer_period(std::chrono::steady_clock::duration duration) {
  static const bool period_set = timeBeginPeriod(1) == 0;
  (void)period_set;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  if (ms >= 1)
    Sleep(static_cast<DWORD>(ms));
  else
    SwitchToThread();
}

#else

void sleep_briefly(std::chrono::steady_clock::duration duration) {
#ifdef __linux__
  // The default timer slack (50 us) would make every short sleep overshoot
  // by as much; this thread asks for 1 us.
  thread_local const bool slack_set = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
  (void)slack_set;
#endif
  std::this_thread::sleep_for(duration);
}

#endif

}  // namespace vantrel
