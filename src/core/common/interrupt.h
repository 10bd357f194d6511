#pragma once

#include <string>

namespace vantrel {

// Stopping the program from outside while it changes the unit: Ctrl-C,
// SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and the console window
// closed). While an InterruptibleOperation lives, such a request is only
// noted (a signal handler can safely do no more); the exchange in progress
// runs to its end, so the unit is never left half-talked-to, and before the
// next exchange the operation ends through the front end's handler, which
// records it and then ends the program as the request would have. Outside
// such an operation a request ends the program at once, as it always did;
// so does a second request while the first waits (an exchange that hangs).

// Ends the program after a request: `message` says which ("Interrupted by
// SIGTERM."). It must not return; end_as_interrupted() ends it.
using InterruptHandler = void (*)(const std::string& message);

// Installs the platform's handlers (once; a signal the program was started
// to ignore stays ignored) and the front end's handler.
void handle_interrupts(InterruptHandler handler);

// The span in which a request waits for the next exchange.
class InterruptibleOperation {
 public:
  InterruptibleOperation();
  // A request that came after the last exchange ends the program now: the
  // operation is over and has been recorded.
  ~InterruptibleOperation();
  InterruptibleOperation(const InterruptibleOperation&) = delete;
  InterruptibleOperation& operator=(const InterruptibleOperation&) = delete;
};

// Before an exchange: a request that came meanwhile ends the operation
// through the handler.
void check_interrupt();

// Ends the program as the request would have ended it: by the signal's own
// action (so the parent sees the signal), on Windows with Ctrl-C's status.
[[noreturn]] void end_as_interrupted();

}  // namespace vantrel
