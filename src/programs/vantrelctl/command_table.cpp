/*
 * Holds the table that ties each command's name to its help, its accepted options and the function
 * that runs it, and looks commands up in it. Most entries point straight at a function defined
 * elsewhere; get and set go through small adapters here. These convert the words first, then hand
 * over callbacks that open either a unit or a constants file, so the command itself works the same
 * on both. For set, a last callback saves a changed file.
 */
#include "programs/vantrelctl/command_table.h"

#include <algorithm>
#include <memory>

#include "core/common/app_paths.h"
#include "core/definitions/const_file.h"
#include "core/program/program.h"
#include "core/transfer/constants_image.h"

#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/command_line.h"
#include "programs/vantrelctl/constant_commands.h"
#include "programs/vantrelctl/provision.h"
#include "programs/vantrelctl/read_commands.h"
#include "programs/vantrelctl/record_commands.h"
#include "programs/vantrelctl/team_commands.h"

namespace vantrel::cli {
namespace {

// What get and set work on: the unit, opened only once their arguments are
// good, or with --file a constants file and its application's definitions
// (no driver library is loaded then).
struct ConstantsTarget {
  // A reference, so the options must outlive the target; run_get and run_set keep both alive until
  // their command returns.
  const Options& options;
  ByteWriter write_byte;
  std::unique_ptr<UnitBytes> unit;
  ConstantsImage image;

  // Called by cmd_get and cmd_set after they have counted their arguments and before they look up
  // the name, since the lookup reads the definitions that opening provides. On success `bytes`
  // points at an object this target owns, so it must not be used after the target is gone. On
  // failure `bytes` is left as it was and the message has already been printed.
  int open(ConstantBytes*& bytes) {
    if (options.file.empty()) {
      // Null means only that the definitions cannot be used; a unit that cannot be found or opened
      // ends the program inside open_unit with status 3.
      if (!open_unit(options, UnitNeeds::definitions)) return kFailed;
      unit = std::make_unique<UnitBytes>(connection(), write_byte);
      bytes = unit.get();
      return kOk;
    }
    start_up_without_unit(program(), program_dir());
    std::string error;
    // Fills both the image and the program-wide definitions, which the name lookup then uses just
    // as it does for a unit.
    if (!open_constants_image(argument_path(options.file), program().app_dir, image, definitions(),
                              error, definitions_path(options))) {
      message_to_stderr("vantrelctl: " + error);
      return kUsageError;
    }
    bytes = &image;
    return kOk;
  }

  // set on a file writes the file back, through the safe writer.
  int finish() {
    std::string error;
    // The order of the tests matters: a unit has nothing to save, and an unmodified image is not
    // written back, so save runs only for a changed file. cmd_set calls this only after its write
    // succeeded, so a byte that was not kept leaves the file on disk as it was.
    if (options.file.empty() || !image.modified() || image.save(image.path(), error)) return kOk;
    message_to_stderr("vantrelctl: " + error);
    return kUsageError;
  }
};

// A constant's name and its value are looked up as typed text.
int run_get(const Options& options) {
  std::vector<std::string> words;
  if (!typed_words(options.args, words)) return kUsageError;
  // The writer stays empty because get never writes; the unit and the image start empty until open
  // fills one of them.
  ConstantsTarget target{options, {}, {}, {}};
  return cmd_get(words, [&](ConstantBytes*& bytes) { return target.open(bytes); });
}

int run_set(const Options& options) {
  std::vector<std::string> words;
  if (!typed_words(options.args, words)) return kUsageError;
  // A recorded writer is made only for a unit. With --file it stays empty and is never used, since
  // open then makes no UnitBytes to pass it to.
  ConstantsTarget target{
      options, options.file.empty() ? recorded_byte_writer(options) : ByteWriter{}, {}, {}};
  return cmd_set(
      words, [&](ConstantBytes*& bytes) { return target.open(bytes); },
      [&] { return target.finish(); });
}

// Every command that serves a unit takes --serial, and so do the record's.
constexpr unsigned kUnit = kTakesSerial;
// Every command that records its operations says who did them, and a note.
constexpr unsigned kRecorded = kTakesOperator | kTakesNote;
// These also run on many units at once, with their events as JSON lines.
constexpr unsigned kUnits = kUnit | kTakesManyUnits | kTakesJsonLines;

// A command accepts an option only if its bit is set here, so a new option needs its bit in each
// entry that takes it. Bits combine by OR: kUnits is 1 + 16384 + 256 = 16641. history names
// kTakesJsonLines itself because it takes kUnit, not kUnits.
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
     kUnits | kRecorded | kTakesVerify | kTakesAnyApplication | kTakesSelection | kTakesDryRun |
         kTakesBackup,
     Argument::constants_file, cmd_load_constants},
    {"diff-constants", "FILE", "compare FILE with the unit's EEPROM (or --against a file)",
     kUnits | kTakesJson | kTakesAnyApplication | kTakesAgainst | kTakesDefinitions,
     Argument::constants_file, cmd_diff_constants},
    {"constants", "", "every constant of the definitions with the unit's value",
     kUnit | kTakesJson | kTakesChanged, Argument::none, cmd_constants},
    {"get", "NAME", "one constant's value, in the form set takes",
     kUnits | kTakesFile | kTakesDefinitions, Argument::constant_name, run_get},
    {"set", "NAME VALUE...", "write one constant as its editor does, read back, print it",
     kUnits | kRecorded | kTakesFile | kTakesDefinitions, Argument::constant_name, run_set},
    {"read", "ADDRESS", "one EEPROM byte, its value printed in decimal", kUnit, Argument::none,
     cmd_read},
    {"write", "ADDRESS VALUE", "write one EEPROM byte, then read it back", kUnit | kRecorded,
     Argument::none, cmd_write},
    {"provision", "RECIPE", "the steps of a TOML recipe, to a unit's first failure",
     kUnits | kRecorded, Argument::recipe_file, cmd_provision},
    {"history", "", "the service record: every operation on a unit, newest first",
     kUnit | kTakesJson | kTakesLimit | kTakesJsonLines | kTakesCsv | kTakesSince | kTakesUntil |
         kTakesTeam,
     Argument::none, cmd_history},
    {"backups", "", "the backups taken before constants loads, newest first", kUnit | kTakesTeam,
     Argument::none, cmd_backups},
    {"record", "ACTION", "the team's record on its server: ACTION push, status, init-server", 0,
     Argument::record_action, cmd_record},
    {"set-admin-code", "", "store the administrator code read from standard input", 0,
     Argument::none, cmd_set_admin_code},
};

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

const Command* find_command(std::string_view name) {
  // Compares the whole name, case included, so "Get" or "load" finds nothing. The pointer returned
  // leads into the constant table and stays valid for the whole run.
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const Command& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : &*it;
}

}  // namespace vantrel::cli
