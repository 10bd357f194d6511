#pragma once

namespace vantrel {

// What the program does while it waits long for the unit: an answer that
// takes more than about a tenth of a second calls the hook then and about
// every tenth of a second after, on the waiting thread. The window program
// installs one that lets the window system paint; the current operation's
// log is shown first, so that what the windows paint is current.
using WaitingHook = void (*)();

void set_waiting_hook(WaitingHook hook);
// Does the thread's pending idle work, shows the current operation's log,
// then calls the hook.
void while_waiting();

// Work that need not be done at once and is best done while the unit works
// on a command: a running operation's updates of its log window. The wait
// for an answer hands its time to it before it sleeps. While an IdleWork
// lives it is its thread's idle work (the latest made, then the one before).
class IdleWork {
 public:
  IdleWork();
  virtual ~IdleWork();
  IdleWork(const IdleWork&) = delete;
  IdleWork& operator=(const IdleWork&) = delete;

  // Does one piece of what is pending; false when nothing was.
  virtual bool run() = 0;

 private:
  IdleWork* outer_;
};

// Runs one piece of the calling thread's idle work; false when there was none.
bool run_idle_work();
// Runs all of it.
void run_all_idle_work();

}  // namespace vantrel
