// vantrelctl: the service tool's work from the command line.

#include <algorithm>
#include <string>
#include <vector>

#include "core/comm/usb_driver.h"
#include "core/common/fatal.h"
#include "core/common/interrupt.h"
#include "core/common/message.h"
#include "core/common/progress_log.h"
#include "core/common/text.h"
#include "core/record/safety_net.h"
#include "programs/vantrelctl/child_process.h"
#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/command_line.h"
#include "programs/vantrelctl/command_table.h"
#include "programs/vantrelctl/ctl_options.h"
#include "programs/vantrelctl/many_units.h"

namespace vantrel::cli {
namespace {

// Ctrl-C or a signal while an operation changes the unit, between two
// exchanges: the operation is recorded as interrupted with its log and
// counts so far, and the program ends as the signal ends it.
[[noreturn]] void interrupted(const std::string& message) {
  flush_current_log();
  record_interrupted_operation(message, RecordResult::interrupted);
  std::fflush(stdout);
  message_to_stderr("vantrelctl: " + message);
  end_as_interrupted();
}

// The command nearest to a mistyped one, "" when none is near enough to be
// the one meant (at most two characters off, and not every character). Of
// two as near, the first in alphabetical order.
std::string nearest_command(const std::string& typed) {
  std::vector<std::string> names;
  for (const Command& c : commands()) names.emplace_back(c.name);
  std::sort(names.begin(), names.end());
  std::string nearest;
  std::size_t best = 3;
  for (const std::string& name : names) {
    const std::size_t d = edit_distance(typed, name);
    if (d < best && d < typed.size()) {
      best = d;
      nearest = name;
    }
  }
  return nearest;
}

int run(const Options& options) {
  const Command* command = find_command(options.command);
  if (!command) {
    const std::string nearest = nearest_command(options.command);
    return usage_error("unknown command '" + options.command + "'" +
                       (nearest.empty() ? "" : "; did you mean '" + nearest + "'?"));
  }
  if (runs_on_many_units(options, *command)) return run_on_many_units(options, *command);
  return command->run(options);
}

}  // namespace
}  // namespace vantrel::cli

int main(int argc, char** argv) {
  using namespace vantrel::cli;
  vantrel::restrict_library_search();
  vantrel::set_fatal_handler(unit_failed);
  vantrel::set_message_handler(message_to_stderr);
  vantrel::handle_interrupts(interrupted);
  std::vector<std::string> arguments;
  if (!command_line_arguments(argc, argv, arguments)) return kUsageError;
  Options options;
  if (int status = parse_command_line(arguments, options); status >= 0) return status;
  set_unit_events(options.unit_events.has_value());
  if (options.unit_events) outlive_the_parent();
  return run(options);
}
