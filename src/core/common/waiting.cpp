#include "core/common/waiting.h"

#include "core/common/progress_log.h"

namespace vantrel {
namespace {
WaitingHook g_hook = nullptr;
}

void set_waiting_hook(WaitingHook hook) {
  g_hook = hook;
}

void while_waiting() {
  show_current_log();
  if (g_hook) g_hook();
}

}  // namespace vantrel
