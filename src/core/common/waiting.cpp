/*
 * Spends a thread's waiting time on its pending idle work, then its log, then the hook.
 */
#include "core/common/waiting.h"

#include "core/common/progress_log.h"

namespace vantrel {
namespace {
WaitingHook g_hook = nullptr;
thread_local IdleWork* t_idle_work = nullptr;
}  // namespace

void set_waiting_hook(WaitingHook hook) {
  g_hook = hook;
}

void while_waiting() {
  run_all_idle_work();
  show_current_log();
  if (g_hook) g_hook();
}

IdleWork::IdleWork() : outer_(t_idle_work) {
  t_idle_work = this;
}

// Objects must die in reverse order of making, or an outer_ pointer outlives its target.
IdleWork::~IdleWork() {
  if (t_idle_work == this) t_idle_work = outer_;
}

bool run_idle_work() {
  return t_idle_work && t_idle_work->run();
}

void run_all_idle_work() {
  while (run_idle_work()) {
  }
}

}  // namespace vantrel
