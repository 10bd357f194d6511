#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace vantrel {

// Ends the program when a driver call does not return. Every exchange (and
// the opening of the unit) arms it with a deadline well past its answer
// limit and disarms it when done: two atomic stores, no hand-off to another
// thread. A thread of its own, started on first use, looks about ten times
// a second; a deadline passed means a driver call is stuck (the exchange
// itself gives up at its limit), and the program ends with the read-failure
// message through the fatal handler, from that thread.
class ExchangeWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  void arm(Clock::time_point deadline);
  void disarm() { deadline_.store(kIdle, std::memory_order_release); }

  // How far past an exchange's limit the watchdog waits.
  static Clock::duration grace(Clock::duration limit);

 private:
  static constexpr int64_t kIdle = INT64_MAX;
  void watch();

  std::atomic<int64_t> deadline_{kIdle};
  std::once_flag started_;
};

// The program-wide watchdog.
ExchangeWatchdog& exchange_watchdog();

// Armed for the calls of one exchange: from now until it goes out of scope,
// which must be within `limit` and the grace.
class WatchedCalls {
 public:
  explicit WatchedCalls(ExchangeWatchdog::Clock::duration limit,
                        ExchangeWatchdog& dog = exchange_watchdog())
      : dog_(dog) {
    dog_.arm(ExchangeWatchdog::Clock::now() + limit + ExchangeWatchdog::grace(limit));
  }
  ~WatchedCalls() { dog_.disarm(); }
  WatchedCalls(const WatchedCalls&) = delete;
  WatchedCalls& operator=(const WatchedCalls&) = delete;

 private:
  ExchangeWatchdog& dog_;
};

}  // namespace vantrel
