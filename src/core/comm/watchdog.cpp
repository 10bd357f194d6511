/*
 * Turns a deadline held in one atomic into the program's end: callers store it, and a detached
 * polling thread compares it with the clock.
 */
#include "core/comm/watchdog.h"

#include <algorithm>
#include <thread>

#include "core/comm/driver_status.h"
#include "core/common/fatal.h"

namespace vantrel {
namespace {

int64_t ticks(ExchangeWatchdog::Clock::time_point t) {
  return t.time_since_epoch().count();
}

}  // namespace

ExchangeWatchdog::Clock::duration ExchangeWatchdog::grace(Clock::duration limit) {
  // A 10 s limit gets 5 s more; a 500 ms one gets the full second, not 250 ms.
  return std::max<Clock::duration>(limit / 2, std::chrono::seconds(1));
}

void ExchangeWatchdog::arm(Clock::time_point deadline) {
  std::call_once(started_, [this] { std::thread([this] { watch(); }).detach(); });
  deadline_.store(ticks(deadline), std::memory_order_release);
}

void ExchangeWatchdog::watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The idle value is the largest int64_t, so a disarmed watchdog never trips.
    if (ticks(Clock::now()) > deadline_.load(std::memory_order_acquire))
      fatal_error(kReadFailedMessage);
  }
}

ExchangeWatchdog& exchange_watchdog() {
  // Never destroyed: its thread may still look at it while the program ends.
  static ExchangeWatchdog* dog = new ExchangeWatchdog;
  return *dog;
}

}  // namespace vantrel
