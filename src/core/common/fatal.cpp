#include "core/common/fatal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/common/progress_log.h"

namespace vantrel {
namespace {

FatalHandler g_handler = nullptr;
// The thread that is ending the program; none while no failure is handled.
std::atomic<std::thread::id> g_ending{};

// Lets the next failure through when a handler returns by throwing (tests).
struct EndingClaim {
  ~EndingClaim() { g_ending = std::thread::id(); }
};

}  // namespace

void set_fatal_handler(FatalHandler handler) {
  g_handler = handler;
}

void fatal_error(const std::string& message) {
  // Two threads may fail at once (an exchange and the watchdog that guards
  // it): the first ends the program, the other waits for that to happen.
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id none;
  if (!g_ending.compare_exchange_strong(none, me)) {
    if (none == me) std::_Exit(3);  // failed again while handling a failure
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  EndingClaim claim;
  // The log up to the failure is what tells how far the operation got.
  flush_current_log();
  if (g_handler) g_handler(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

}  // namespace vantrel
