#include "core/common/interrupt.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace vantrel {
namespace {

// Both are read and written by signal handlers: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_running{0};  // InterruptibleOperations alive
std::atomic<int> g_request{0};  // the request waiting: a signal number, or a kEvent
InterruptHandler g_handler = nullptr;

#ifdef _WIN32
// Requests on Windows, numbered apart from 0 (none).
enum : int { kCtrlC = 1, kCtrlBreak = 2, kConsoleClosed = 3 };
// How long the console's closing waits for the operation to record itself:
// Windows ends the program itself some five seconds after the event.
constexpr auto kCloseWait = std::chrono::milliseconds(4500);

std::string request_message(int request) {
  switch (request) {
    case kCtrlC:
      return "Interrupted by Ctrl-C.";
    case kCtrlBreak:
      return "Interrupted by Ctrl-Break.";
    default:
      return "Interrupted: the console window was closed.";
  }
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  const int request = event == CTRL_C_EVENT       ? kCtrlC
                      : event == CTRL_BREAK_EVENT ? kCtrlBreak
                                                  : kConsoleClosed;
  int none = 0;
  // FALSE: the next handler, the system's, ends the program.
  if (g_running.load() == 0 || !g_request.compare_exchange_strong(none, request)) return FALSE;
  if (g_running.load() == 0) return FALSE;  // the operation ended meanwhile
  if (request != kConsoleClosed) return TRUE;
  // Returning from a close event ends the program: give the operation's
  // thread the time to record it and end the program itself.
  const auto until = std::chrono::steady_clock::now() + kCloseWait;
  while (std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return FALSE;
}
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::string request_message(int request) {
  switch (request) {
    case SIGINT:
      return "Interrupted by SIGINT (Ctrl-C).";
    case SIGHUP:
      return "Interrupted by SIGHUP.";
    default:
      return "Interrupted by SIGTERM.";
  }
}

// Only async-signal-safe calls from here on.
void take_default_action(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered once the handler returns
}

extern "C" void on_signal(int signal_number) {
  int none = 0;
  if (g_running.load() == 0 || !g_request.compare_exchange_strong(none, signal_number)) {
    take_default_action(signal_number);
    return;
  }
  // The operation may have ended between the two looks, past its last check.
  if (g_running.load() == 0) take_default_action(signal_number);
}
#endif

}  // namespace

void handle_interrupts(InterruptHandler handler) {
  g_handler = handler;
  static bool installed = false;
  if (installed) return;
  installed = true;
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  for (int signal_number : kSignals) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
#endif
}

InterruptibleOperation::InterruptibleOperation() {
  ++g_running;
}

InterruptibleOperation::~InterruptibleOperation() {
  if (--g_running == 0 && g_request.load() != 0) end_as_interrupted();
}

void check_interrupt() {
  const int request = g_request.load(std::memory_order_relaxed);
  if (request == 0 || g_running.load() == 0) return;
  if (g_handler) g_handler(request_message(request));
  end_as_interrupted();
}

void end_as_interrupted() {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  // The status a console program ended by Ctrl-C has (STATUS_CONTROL_C_EXIT).
  std::_Exit(static_cast<int>(0xC000013AU));
#else
  const int request = g_request.load();
  const int signal_number = request != 0 ? request : SIGTERM;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);
#endif
}

}  // namespace vantrel
