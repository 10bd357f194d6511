#include "programs/vantrelctl/command_table.h"

#include <algorithm>

#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/command_line.h"
#include "programs/vantrelctl/constant_commands.h"
#include "programs/vantrelctl/provision.h"
#include "programs/vantrelctl/read_commands.h"
#include "programs/vantrelctl/record_commands.h"

namespace vantrel::cli {
namespace {

// get and set open the unit only once their arguments are good.
bool open_with_definitions(const Options& options) {
  return open_unit(options, UnitNeeds::definitions) != nullptr;
}

// A constant's name and its value are looked up as typed text.
int run_get(const Options& options) {
  std::vector<std::string> words;
  if (!typed_words(options.args, words)) return kUsageError;
  return cmd_get(words, [&] { return open_with_definitions(options); });
}

int run_set(const Options& options) {
  std::vector<std::string> words;
  if (!typed_words(options.args, words)) return kUsageError;
  return cmd_set(
      words, [&] { return open_with_definitions(options); }, recorded_byte_writer(options));
}

// Every command that serves a unit takes --serial, and so do the record's.
constexpr unsigned kUnit = kTakesSerial;
// Every command that records its operations says who did them, and a note.
constexpr unsigned kRecorded = kTakesOperator | kTakesNote;
// These also run on many units at once, with their events as JSON lines.
constexpr unsigned kUnits = kUnit | kTakesManyUnits | kTakesJsonLines;

constexpr Command kCommands[] = {
    {"list", "", "the attached devices: number and product string", kTakesJson, Argument::none,
     cmd_list},
    {"info", "", "monitor version, application, serial number, error code", kUnits | kTakesJson,
     Argument::none, cmd_info},
    {"check-firmware", "FILE", "check an Intel HEX file as every load does, without a unit", 0,
     Argument::hex_file, cmd_check_firmware},
    {"load-firmware", "FILE", "erase the unit's flash and load FILE into it", kUnits | kRecorded,
     Argument::hex_file, cmd_load_firmware},
    {"save-constants", "FILE", "save the constants area of the EEPROM to FILE[.cst]",
     kUnits | kRecorded, Argument::constants_file, cmd_save_constants},
    {"load-constants", "FILE", "back up the constants area, then write the constants of FILE",
     kUnits | kRecorded | kTakesVerify | kTakesAnyApplication | kTakesSelection | kTakesDryRun,
     Argument::constants_file, cmd_load_constants},
    {"diff-constants", "FILE", "compare FILE with the unit's EEPROM, writing nothing",
     kUnits | kTakesJson | kTakesAnyApplication, Argument::constants_file, cmd_diff_constants},
    {"constants", "", "every constant of the definitions with the unit's value",
     kUnit | kTakesJson | kTakesChanged, Argument::none, cmd_constants},
    {"get", "NAME", "one constant's value, in the form set takes", kUnits, Argument::constant_name,
     run_get},
    {"set", "NAME VALUE...", "write one constant as its editor does, read back, print it",
     kUnits | kRecorded, Argument::constant_name, run_set},
    {"read", "ADDRESS", "one EEPROM byte, its value printed in decimal", kUnit, Argument::none,
     cmd_read},
    {"write", "ADDRESS VALUE", "write one EEPROM byte, then read it back", kUnit | kRecorded,
     Argument::none, cmd_write},
    {"provision", "RECIPE", "the steps of a TOML recipe, to a unit's first failure",
     kUnits | kRecorded, Argument::recipe_file, cmd_provision},
    {"history", "", "the service record: every operation on a unit, newest first",
     kUnit | kTakesJson | kTakesLimit | kTakesJsonLines | kTakesCsv | kTakesSince | kTakesUntil,
     Argument::none, cmd_history},
    {"backups", "", "the backups taken before constants loads, newest first", kUnit, Argument::none,
     cmd_backups},
    {"set-admin-code", "", "store the administrator code read from standard input", 0,
     Argument::none, cmd_set_admin_code},
};

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

const Command* find_command(std::string_view name) {
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const Command& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : &*it;
}

}  // namespace vantrel::cli
