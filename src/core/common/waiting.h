#pragma once

namespace vantrel {

// What the program does while it waits long for the unit: an answer that
// takes more than about a tenth of a second calls the hook then and about
// every tenth of a second after, on the waiting thread. The window program
// installs one that lets the window system paint; the current operation's
// log is shown first, so that what the windows paint is current.
using WaitingHook = void (*)();

void set_waiting_hook(WaitingHook hook);
// Shows the current operation's log, then calls the hook.
void while_waiting();

}  // namespace vantrel
