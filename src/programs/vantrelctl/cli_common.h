#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/common/file_io.h"

namespace vantrel::cli {

// The command line as vantrelctl reads it. Options may stand before or after
// the command; "--" ends them.
struct Options {
  std::string usb_library;
  int device = -1;
  std::string serial;               // --serial: the unit with this serial number
  bool record = true;               // --no-record: neither record nor backup
  bool json = false;                // --json
  bool verify = false;              // --verify (load-constants)
  bool any_application = false;     // --any-application
  int limit = 0;                    // --limit (history); 0: all
  std::vector<std::string> only;    // --only (load-constants): the constants named
  std::vector<std::string> except;  // --except (load-constants)
  bool dry_run = false;             // --dry-run (load-constants)
  bool changed = false;             // --changed (constants)
  bool json_lines = false;          // --json-lines (history)
  bool csv = false;                 // --csv (history)
  std::string since, until;         // --since, --until (history): record_time_bound's bounds
  std::string operator_name;        // --operator: who the record names (Windows-1252)
  std::string note;                 // --note: a note on each operation recorded (Windows-1252)
  std::string file;                 // --file (get, set): a constants file instead of the unit
  std::string against;              // --against (diff-constants): a file instead of the unit
  std::string definitions;          // --definitions: those of --file's or --against's files
  bool team = false;                // --team (history, backups): the team's record
  std::string backup;               // --backup (load-constants): a team backup's id
  std::string command;
  std::vector<std::string> args;

  // Many units at once: --serial SN1,SN2,... (each of these units) and
  // --all-units (each attached unit).
  std::vector<std::string> serials;
  bool all_units = false;
  // The child of a run on many units: the serial number its unit (--device)
  // must answer with; it reports its progress as events (cli_output.h).
  std::optional<std::string> unit_events;
  std::vector<std::string> arguments;  // the command line as given, for the children

  // The command runs on each of several units, one child process a unit.
  bool many_units() const { return all_units || !serials.empty(); }
};

// The message on standard error, the operation under way recorded as
// interrupted, and the program ended with exit status 3.
[[noreturn]] void unit_failed(const std::string& message);
// A message on one line of standard error.
void message_to_stderr(const std::string& message);
// Says what is wrong with the command line; returns exit status 2.
int usage_error(const std::string& what);
// A whole decimal number in lo..hi.
bool parse_number(const std::string& text, long lo, long hi, long& value);
// An EEPROM address or byte value in lo..hi: decimal, or hexadecimal after
// 0x. One written with a leading 0 is ambiguous: a usage error that ends
// the program.
bool parse_eeprom_number(const std::string& text, long lo, long hi, long& value);
// The file argument of a file command; false when there is not exactly one.
bool one_file(const Options& options, std::filesystem::path& path);
// A file named on the command line as a path.
std::filesystem::path argument_path(const std::string& argument);
// The definitions --definitions names; empty when it names none.
std::filesystem::path definitions_path(const Options& options);
// Reads a file named on the command line; false (the message printed) when
// it cannot be read.
bool read_input(const std::filesystem::path& path, std::size_t max_size, FileBytes& file);

// The USB driver library bound as the options ask; the program-wide
// connection, no unit opened yet.
Connection& bind_driver(const Options& options);

// What a command needs of the unit.
enum class UnitNeeds {
  connection,   // the unit opened
  definitions,  // and its application's definitions read
};

// The unit the options name (--device, --serial, else the only one
// attached), found and opened after start-up as the window program does it;
// the program-wide connection. A unit that cannot be found or opened ends
// the program (exit status 3), so for UnitNeeds::connection the result is
// never null. With UnitNeeds::definitions, null (the message printed) when
// the unit's definitions cannot be used.
Connection* open_unit(const Options& options, UnitNeeds needs);

}  // namespace vantrel::cli
