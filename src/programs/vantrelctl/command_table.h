#pragma once

#include <span>
#include <string_view>

#include "programs/vantrelctl/cli_common.h"

namespace vantrel::cli {

// The options only some commands take, as bits of Command::options. Every
// command takes the others (--usb-library, --device, --no-record).
enum CommandOption : unsigned {
  kTakesSerial = 1u << 0,
  kTakesJson = 1u << 1,
  kTakesVerify = 1u << 2,
  kTakesAnyApplication = 1u << 3,
  kTakesLimit = 1u << 4,
  kTakesSelection = 1u << 5,  // --only, --except
  kTakesDryRun = 1u << 6,
  kTakesChanged = 1u << 7,
  kTakesJsonLines = 1u << 8,
  kTakesCsv = 1u << 9,
  kTakesSince = 1u << 10,
  kTakesUntil = 1u << 11,
  kTakesOperator = 1u << 12,
  kTakesNote = 1u << 13,
  kTakesManyUnits = 1u << 14,    // --all-units, --serial SN1,SN2,...
  kTakesFile = 1u << 15,         // --file: get and set on a constants file
  kTakesAgainst = 1u << 16,      // --against: diff-constants with a second file
  kTakesTeam = 1u << 17,         // --team: the team's record instead of this computer's
  kTakesBackup = 1u << 18,       // --backup: load-constants from a team backup
  kTakesDefinitions = 1u << 19,  // --definitions: the definitions of --file, --against
};

// What a command's first argument is, for completing it.
enum class Argument {
  none,            // nothing to complete
  hex_file,        // an Intel HEX file
  constants_file,  // a constants file
  constant_name,   // a constant's name in the definitions
  recipe_file,     // a recipe of provision
  record_action,   // what record does with the team's record (record_actions())
};

// One command of vantrelctl: --help lists it, the option check and the
// shell's completion read it, and run() runs it.
struct Command {
  const char* name;
  const char* arguments;  // as --help shows them after the name; "" for none
  const char* help;       // its line in --help
  unsigned options;       // the CommandOption bits of the options it takes
  Argument argument;
  int (*run)(const Options& options);
};

// Every command, in the order --help lists them.
std::span<const Command> commands();

// The command called `name`; null when there is none.
const Command* find_command(std::string_view name);

}  // namespace vantrel::cli
