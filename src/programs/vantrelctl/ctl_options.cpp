/*
 * Turns the words of a command line into Options, checks that they suit each other and the
 * command, and rebuilds the words for a child process that serves one unit. parse_command_line
 * walks the words once and passes options to `option` and value_option; options_fit_command judges
 * the result afterwards, so conflicts are found whatever the order of the words. The kOptions
 * table feeds lookup, help, completion and the child's words, while kFlags ties a bare option to
 * the member it turns on. Mistakes are reported where they are found, and callers get just a
 * status.
 */
#include "programs/vantrelctl/ctl_options.h"

#include <algorithm>
#include <cstdio>

#include "core/common/text.h"
#include "core/record/record_identity.h"
#include "core/record/service_record.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/command_line.h"
#include "programs/vantrelctl/command_table.h"
#include "programs/vantrelctl/team_commands.h"
#include "version.h"

namespace vantrel::cli {
namespace {

// `value` does more than label the help: whether it is null decides if the next word is consumed,
// both when parsing and when building a child's arguments.
struct OptionRow {
  const char* name;
  const char* value;  // what --help calls its value; null for an option without one
  bool path;          // the value names a file
  unsigned only;      // the CommandOption bit when only some commands take it, else 0
  const char* help;   // its lines in --help; null when not listed apart
};

// A row alone does not make an option work. One with a value also needs its branch in
// value_option, where an unmatched name is handled as --limit; one without needs an entry in
// kFlags or its own test in `option`, else it is refused as unknown.
constexpr OptionRow kOptions[] = {
    {"--usb-library", "PATH", true, 0,
     "the USB driver library (default: VANTREL_USB_LIBRARY,\n"
     "else the vendor's library); the simulated unit:\n"
     "libvantrel-sim.so (vantrel-sim.dll) beside the program"},
    {"--device", "N", false, 0, "use device number N, which must be a Vantrel unit"},
    {"--serial", "SN", false, kTakesSerial,
     "use the attached unit whose serial number is SN;\n"
     "history and backups: that unit's only\n"
     "With several units attached, a command that talks to a\n"
     "unit needs one of the two; without, it lists the units."},
    // Many units at once: each in a process of its own.
    {"--all-units", nullptr, false, kTakesManyUnits,
     "run the command on every attached unit at once, each in\n"
     "a process of its own: its lines after its serial number,\n"
     "a table of the results at the end (status: the worst)\n"
     "--serial SN1,SN2,...: on each of these units"},
    {"--no-record", nullptr, false, 0, "neither back up nor record this run"},
    {"--verify", nullptr, false, kTakesVerify, "load-constants: read every byte written back"},
    {"--any-application", nullptr, false, kTakesAnyApplication,
     "load-constants: load a file saved from another\n"
     "application than the unit's, or naming none\n"
     "(diff-constants compares such a file with a note)"},
    {"--only", "NAME,...", false, kTakesSelection,
     "load-constants: write only these constants' bytes"},
    {"--except", "NAME,...", false, kTakesSelection,
     "load-constants: write all but these constants' bytes\n"
     "(what was not written is listed after the load)"},
    {"--dry-run", nullptr, false, kTakesDryRun,
     "load-constants: list by constant what would be\n"
     "written, writing nothing (status 1: something would)"},
    {"--changed", nullptr, false, kTakesChanged, "constants: only those not at their default"},
    {"--file", "FILE", true, kTakesFile,
     "get, set: the constants file FILE instead of the unit,\n"
     "with the definitions of the application it names\n"
     "(those beside the program that give it); set writes\n"
     "the file back"},
    {"--against", "FILE", true, kTakesAgainst,
     "diff-constants: compare with the constants file FILE\n"
     "instead of the unit; both files of one application"},
    {"--definitions", "FILE.def", true, kTakesDefinitions,
     "with --file or --against: the definitions of the\n"
     "file's application, named outright"},
    {"--team", nullptr, false, kTakesTeam,
     "history, backups: the team's record on its server\n"
     "(VANTREL_RECORD_SERVER, else the record-server setting);\n"
     "backups --team needs --serial"},
    {"--backup", "ID", false, kTakesBackup,
     "load-constants: the team backup ID (backups --team)\n"
     "instead of a FILE, fetched from the team's record"},
    {"--json", nullptr, false, kTakesJson,
     "info, list, constants, diff-constants, history: one JSON\n"
     "document"},
    {"--limit", "N", false, kTakesLimit, "history: the newest N operations"},
    {"--json-lines", nullptr, false, kTakesJsonLines,
     "history: one JSON object a line, for log tools;\n"
     "a command on many units: one JSON object an event\n"
     "(unit-begins, progress, log, step-ends, unit-ends,\n"
     "summary)"},
    {"--csv", nullptr, false, kTakesCsv,
     "history: CSV (RFC 4180, UTF-8, CR LF) with the field\n"
     "names first; a cell that begins with = + - @, a tab or\n"
     "a CR gets a ' before it, so no spreadsheet runs it"},
    {"--since", "TIME", false, kTakesSince,
     "history: the operations from TIME on; TIME in UTC as\n"
     "the record gives it (2026-12-17T10:00:00.000Z) or any\n"
     "shorter start of it (2026, 2026-12-17, 2026-12-17T10:00)"},
    {"--until", "TIME", false, kTakesUntil,
     "history: the operations up to the end of TIME\n"
     "(--until 2026-12-17: the whole of that day)"},
    {"--operator", "NAME", false, kTakesOperator,
     "the commands that change or save the unit: who the\n"
     "service record names (default: VANTREL_OPERATOR, else\n"
     "the login name)"},
    {"--note", "TEXT", false, kTakesNote,
     "the same commands: a note added to the record with\n"
     "each operation, a row of its own pointing at it"},
    {"--help", nullptr, false, 0, nullptr},
    {"--version", nullptr, false, 0, nullptr},
};

// Matches the whole word, so --limit=5 finds no row and is refused as unknown. The internal
// options --unit-events and --completion-words have no row either and give null.
const OptionRow* find_option(const std::string& name) {
  for (const OptionRow& row : kOptions)
    if (name == row.name) return &row;
  return nullptr;
}

// Must end in a newline: usage_text appends a text that begins with one, and the two together make
// the blank line before the options.
constexpr const char* kArgumentsText =
    "NAME is a constant's name in the definitions; case may differ when only one\n"
    "constant answers. VALUE: a number (signed slider); first or second, and a\n"
    "number (switched slider); first or second (picture choice); all eight binary\n"
    "digits, or changes +BIT and -BIT, BIT a bit's name or number (bit switches).\n"
    "VALUE default: the value the definitions give the constant, whatever its kind.\n"
    "\n"
    "RECIPE: a TOML file, application = \"NAME\" and [[step]] tables of one key each:\n"
    "firmware = \"FILE\", constants = \"FILE\", set = [\"NAME\", \"VALUE\"...] or\n"
    "verify = true. The recipe and its files are checked before any unit is touched.\n"
    "\n"
    "ADDRESS and the VALUE of write: decimal (256), or hexadecimal after 0x (0x100).\n"
    "diff-constants prints an address in hexadecimal with the decimal after it:\n"
    "\"0100 (256)\". A number with a leading 0 (0100) could be either and is refused.\n"
    "\n"
    "record push sends the rows, notes and backups that wait in this computer's record\n"
    "to the team's server; record status names the server, says whether it answers\n"
    "and how many rows wait; record init-server (an administrator's login) creates or\n"
    "updates the server's tables and the roles vantrel_engineer and vantrel_admin.\n";

constexpr const char* kClosingText =
    "The service record and the backups are kept in VANTREL_DATA_DIR, else\n"
    "$XDG_DATA_HOME/vantrel or ~/.local/share/vantrel (%LOCALAPPDATA%\\Vantrel on Windows).\n"
    "A team's record: VANTREL_RECORD_SERVER, else the window program's record-server\n"
    "setting, names a PostgreSQL server (a libpq connection string or URI, never a\n"
    "password); every recorded command sends its row there at its end (at most 2 s).\n"
    "\n"
    "exit status: 0 success; 1 the operation failed (diff-constants, load-constants\n"
    "--dry-run: bytes differ);\n"
    "2 usage error, unreadable file, or a file diff-constants refuses; 3 the unit failed.\n";

// One entry of --help: `first` in a column of its own, then the lines of
// `help`, each under the one before.
std::string help_entry(std::string first, std::string_view help) {
  constexpr std::size_t kColumn = 22;
  // At least one space always follows `first`: a name of 6 characters is padded to 22, one of 30
  // becomes 31 and pushes its first help line to the right.
  first.resize(std::max(first.size() + 1, kColumn), ' ');
  std::string text = "  " + first;
  for (std::size_t at = 0;;) {
    // The last line has no newline after it, so the failed search is cut back to the text's
    // length, which is also what ends the loop.
    const std::size_t end = std::min(help.find('\n', at), help.size());
    // Later lines start under the help column, 2 for the margin and 22 for the name, even when a
    // long name moved the first line further right.
    if (at > 0) text += std::string(2 + kColumn, ' ');
    text.append(help.substr(at, end - at)).push_back('\n');
    if (end == help.size()) break;
    at = end + 1;
  }
  return text;
}

// `next` goes on with the following word, `done` means the option was the whole request and has
// printed its answer, `failed` ends the run as a usage error.
enum class Parsed { next, done, failed };

// Checks the form of one value and stores it. Whether the command takes the option, and whether it
// clashes with another, is left to options_fit_command, since the command may come later on the
// line.
Parsed value_option(const std::string& name, const std::string& value, Options& options) {
  long n = 0;
  if (name == "--usb-library") {
    options.usb_library = value;
  } else if (name == "--serial") {
    if (value.empty()) return usage_error("--serial needs a serial number"), Parsed::failed;
    // One number goes to `serial`, where a later one replaces it. A list goes to `serials`, which
    // grows over repeated options.
    if (value.find(',') == std::string::npos) {
      options.serial = value;
      return Parsed::next;
    }
    // Serial numbers joined by commas: each of those units.
    for (std::size_t at = 0;; ++at) {
      // For "A12,B7" the first round takes 0 to 3 and leaves `at` on the comma, the loop steps to
      // 4, and the second round ends at 6, the length. A trailing comma, as in "A12,", leads to
      // one more round with an empty piece, which is refused.
      const std::size_t end = std::min(value.find(',', at), value.size());
      const std::string serial = value.substr(at, end - at);
      if (serial.empty()) return usage_error("--serial needs serial numbers"), Parsed::failed;
      // The search covers numbers from earlier --serial lists too, so a unit cannot be named twice
      // across two options and be served twice.
      if (std::find(options.serials.begin(), options.serials.end(), serial) !=
          options.serials.end())
        return usage_error("--serial names " + serial + " twice"), Parsed::failed;
      options.serials.push_back(serial);
      if ((at = end) == value.size()) break;
    }
  } else if (name == "--device") {
    // 0 is a valid device number; options_fit_command takes any `device` from 0 up as given.
    if (!parse_number(value, 0, 1000000, n))
      return usage_error("--device needs a device number"), Parsed::failed;
    options.device = static_cast<int>(n);
  } else if (name == "--definitions") {
    if (value.empty()) return usage_error(name + " needs a definitions file"), Parsed::failed;
    options.definitions = value;
  } else if (name == "--file" || name == "--against") {
    if (value.empty()) return usage_error(name + " needs a constants file"), Parsed::failed;
    (name == "--file" ? options.file : options.against) = value;
  } else if (name == "--only" || name == "--except") {
    // Names joined by commas; the option may be given again.
    std::vector<std::string>& names = name == "--only" ? options.only : options.except;
    for (std::size_t at = 0;; ++at) {
      const std::size_t end = std::min(value.find(',', at), value.size());
      // An empty piece is refused wherever it stands, as in "A,,B" or "A,". Unlike serial numbers,
      // a repeated name is kept; the names themselves are not looked up here.
      if (end == at) return usage_error(name + " needs constant names"), Parsed::failed;
      names.push_back(value.substr(at, end - at));
      if ((at = end) == value.size()) break;
    }
  } else if (name == "--operator" || name == "--note") {
    std::string& text = name == "--operator" ? options.operator_name : options.note;
    if (!record_text(value, text)) return Parsed::failed;
    // The trimmed text is used for the test alone: a value of nothing but spaces is refused, while
    // the option keeps the text as record_text left it.
    if (trimmed(text).empty())
      return usage_error(name + (name == "--operator" ? " needs a name" : " needs a text")),
             Parsed::failed;
  } else if (name == "--backup") {
    // Only the form of the id is tested here, so a mistyped one fails before anything is fetched.
    if (!uuid_text(value))
      return usage_error("--backup needs a backup's id as backups --team gives it"), Parsed::failed;
    options.backup = value;
  } else if (name == "--since" || name == "--until") {
    std::string& bound = name == "--since" ? options.since : options.until;
    // The flag tells the two bounds apart, because a shortened time means its start for --since
    // and its end for --until: 2026-12-17 covers that whole day as an upper bound.
    if (!record_time_bound(value, name == "--until", bound))
      return usage_error(name + " needs a time such as 2026-12-17 or 2026-12-17T10:00:00.000Z"),
             Parsed::failed;
  } else {  // --limit
    // The range starts at 1 because `given` reads a limit above 0 as the sign that the option was
    // used; a 0 let through would count as no limit at all.
    if (!parse_number(value, 1, 1000000000, n))
      return usage_error("--limit needs a number of rows from 1"), Parsed::failed;
    options.limit = static_cast<int>(n);
  }
  return Parsed::next;
}

// The options that are a word alone, and what each turns on.
constexpr std::pair<std::string_view, bool Options::*> kFlags[] = {
    {"--json", &Options::json},
    {"--verify", &Options::verify},
    {"--any-application", &Options::any_application},
    {"--dry-run", &Options::dry_run},
    {"--changed", &Options::changed},
    {"--json-lines", &Options::json_lines},
    {"--csv", &Options::csv},
    {"--all-units", &Options::all_units},
    {"--team", &Options::team}};

// Gives a pointer to the member, not its value, so the same lookup serves to set a flag in
// `option` and to read it in `given`. Null means the name is no flag.
bool Options::*flag_named(std::string_view name) {
  for (const auto& [flag, member] : kFlags)
    if (flag == name) return member;
  return nullptr;
}

// One option at arguments[i]; moves i past its value.
Parsed option(const std::vector<std::string>& arguments, std::size_t& i, Options& options) {
  // This refers to the word itself, not to the position, so it still names the option after `i`
  // moves on to the value.
  const std::string& name = arguments[i];
  if (name == "--help") {
    std::fputs(usage_text().c_str(), stdout);
    return Parsed::done;
  }
  if (name == "--version") {
    std::printf("vantrelctl %s (%s)\n", kVersionText, kProgramTitle);
    return Parsed::done;
  }
  // Not in --help: for the build, which writes the completion from it.
  if (name == "--completion-words") {
    std::fputs(completion_words().c_str(), stdout);
    return Parsed::done;
  }
  // Not in --help: what a run on many units starts each child with.
  if (name == "--unit-events") {
    if (i + 1 >= arguments.size())
      return usage_error(name + " needs a serial number"), Parsed::failed;
    options.unit_events = arguments[++i];
    return Parsed::next;
  }
  // Stands outside kFlags because it clears its member where the flags there set theirs.
  if (name == "--no-record") {
    options.record = false;
    return Parsed::next;
  }
  // Has to come before the table lookup: the flags have rows without a value, which the test below
  // would refuse as unknown.
  if (bool Options::*flag = flag_named(name)) {
    options.*flag = true;
    return Parsed::next;
  }
  const OptionRow* row = find_option(name);
  if (!row || !row->value) return usage_error("unknown option " + name), Parsed::failed;
  // The next word is taken as the value whatever it looks like, so "--note --json" stores "--json"
  // as the note and does not turn JSON on.
  if (i + 1 >= arguments.size()) return usage_error(name + " needs a value"), Parsed::failed;
  return value_option(name, arguments[++i], options);
}

// Tells from the stored values whether an option was used, so each needs a default that no
// accepted value equals: empty for texts, 0 for the limit. An option with a value needs its own
// case here; a flag is found through its row's bit and kFlags.
bool given(const Options& options, unsigned option) {
  switch (option) {
    case kTakesSerial:
      return !options.serial.empty();
    case kTakesManyUnits:
      return options.many_units();
    case kTakesLimit:
      return options.limit > 0;
    case kTakesSelection:
      return !options.only.empty() || !options.except.empty();
    case kTakesSince:
      return !options.since.empty();
    case kTakesUntil:
      return !options.until.empty();
    case kTakesOperator:
      return !options.operator_name.empty();
    case kTakesNote:
      return !options.note.empty();
    case kTakesFile:
      return !options.file.empty();
    case kTakesAgainst:
      return !options.against.empty();
    case kTakesBackup:
      return !options.backup.empty();
    case kTakesDefinitions:
      return !options.definitions.empty();
  }
  // The rest are flags, each its option's word alone.
  for (const OptionRow& row : kOptions)
    if (row.only == option)
      if (bool Options::*flag = flag_named(row.name)) return options.*flag;
  // Reached for a bit that belongs to no flag. options_fit_command then lets the option pass, so a
  // new option with a value but no case above would go unchecked.
  return false;
}

// "info, load-firmware, ... and provision": the commands that serve many
// units at once.
std::string many_unit_commands() {
  std::vector<std::string> names;
  for (const Command& c : commands())
    if (c.options & kTakesManyUnits) names.emplace_back(c.name);
  std::string text;
  // The word before a name depends on its place: none before the first, " and " before the last, a
  // comma between. Three names give "a, b and c", a single one stands alone.
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// Gives the first row with this bit. --only and --except share one bit, so the answer for it is
// --only and the caller must pick out --except itself.
std::string option_name(unsigned option) {
  for (const OptionRow& row : kOptions)
    if (row.only == option) return row.name;
  return {};
}

}  // namespace

// Returns -1 when the command should run, else the exit status to end with: kOk after --help and
// the like, kUsageError after a mistake already reported.
int parse_command_line(const std::vector<std::string>& arguments, Options& options) {
  // The words are kept as typed because child_arguments builds a child's command line from them,
  // not from the parsed values.
  options.arguments = arguments;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // After the first "--" each word is the command or an argument, a second "--" included. A
    // value such as -5 does not need it, as only words that begin with two dashes are taken for
    // options.
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.starts_with("--")) {
      const Parsed parsed = option(arguments, i, options);
      // Ends at once, so words after --help are not looked at, whereas a mistake before it has
      // already ended the run.
      if (parsed == Parsed::done) return kOk;
      if (parsed == Parsed::failed) return kUsageError;
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      options.args.push_back(arg);
    }
  }
  if (options.command.empty()) return usage_error("no command given");
  return options_fit_command(options) ? -1 : kUsageError;
}

// Reports the first rule broken and stops, so one message comes out for each run. The order
// matters: later checks rely on earlier ones, as the choice between --only and --except in the
// loop below does.
bool options_fit_command(const Options& options) {
  // A command that does not exist is refused as such after this, unless it
  // was given an option no command but some takes; --serial goes through.
  const Command* command = find_command(options.command);
  const unsigned takes = command ? command->options : kTakesSerial;
  // Looks at a single serial number only. A list leaves `serial` empty and is judged with the
  // other ways to choose many units further down.
  if (given(options, kTakesSerial) && !(takes & kTakesSerial)) {
    usage_error(options.command + " takes no --serial");
    return false;
  }
  if ((!options.serial.empty() || !options.serials.empty()) && options.device >= 0) {
    usage_error("--serial and --device choose the unit both; give one");
    return false;
  }
  if (options.all_units &&
      (options.device >= 0 || !options.serial.empty() || !options.serials.empty())) {
    usage_error("--all-units and " + std::string(options.device >= 0 ? "--device" : "--serial") +
                " choose the units both; give one");
    return false;
  }
  // Comes after the checks for two ways of choosing units, so a contradictory choice is named
  // first, even for a command that serves one unit.
  if (options.many_units() && !(takes & kTakesManyUnits)) {
    usage_error(options.command + " serves one unit at a time; " +
                (options.all_units ? "--all-units" : "a list of serial numbers") + " is for " +
                many_unit_commands());
    return false;
  }
  // A team backup holds the constants of the unit it was taken from (its
  // calibration among them): loaded on many units it would give them all
  // that one unit's. So it is not fetched once for them all, but refused.
  if (options.many_units() && !options.backup.empty() && (takes & kTakesBackup)) {
    usage_error(
        "--backup loads the backup of the one unit it was taken from; name that unit with "
        "--serial SN or --device N");
    return false;
  }
  // The events of --json-lines come from a unit's own process, which has no
  // team's record to fetch the backup from.
  if (options.json_lines && !options.backup.empty() && (takes & kTakesBackup) &&
      (takes & kTakesManyUnits)) {
    usage_error(
        "--json-lines runs the unit in a process of its own, which does not reach the team's "
        "server that --backup is fetched from; give one");
    return false;
  }
  // Asked before the loop over the options, so that a command that does take --json still refuses
  // it here, with a pointer to the form that works for many units.
  if (options.many_units() && options.json) {
    usage_error("--json is one unit's document; for many units, --json-lines gives their events");
    return false;
  }
  // All four ways of choosing a unit are tested, since a file replaces the unit and the choice
  // would otherwise be dropped without a word.
  if ((!options.file.empty() || !options.against.empty()) &&
      (!options.serial.empty() || !options.serials.empty() || options.device >= 0 ||
       options.all_units)) {
    usage_error(std::string(options.file.empty() ? "--against" : "--file") +
                " works without a unit; --device, --serial and --all-units choose units");
    return false;
  }
  if (!options.against.empty() && options.any_application) {
    usage_error(
        "--against compares two files of one application; --any-application is for "
        "the unit");
    return false;
  }
  // A unit's definitions are its application's: named ones are for files.
  if (!options.definitions.empty() && options.file.empty() && options.against.empty() &&
      find_command(options.command)) {
    usage_error(
        "--definitions goes with --file or --against; a unit's definitions are its "
        "application's");
    return false;
  }
  if (options.dry_run && options.verify) {
    usage_error("--dry-run writes nothing for --verify to read back; give one");
    return false;
  }
  // The two share one option bit, so the loop below could not tell them apart; once this has
  // passed, at most one of the lists is filled.
  if (!options.only.empty() && !options.except.empty()) {
    usage_error("--only and --except both choose the constants; give one");
    return false;
  }
  // A new command-specific option needs its bit in this list, or every command accepts it
  // silently. The bits for --serial and for many units are missing because they were checked above
  // with messages of their own.
  for (const unsigned option :
       {kTakesJson, kTakesVerify, kTakesAnyApplication, kTakesLimit, kTakesSelection, kTakesDryRun,
        kTakesChanged, kTakesJsonLines, kTakesCsv, kTakesSince, kTakesUntil, kTakesOperator,
        kTakesNote, kTakesFile, kTakesAgainst, kTakesTeam, kTakesBackup, kTakesDefinitions}) {
    if (given(options, option) && !(takes & option)) {
      // The selection counts as given and `only` is empty, so it must have been --except.
      const bool except = option == kTakesSelection && options.only.empty();
      usage_error(options.command + " takes no " + (except ? "--except" : option_name(option)));
      return false;
    }
  }
  // A note that no row would carry is refused, not dropped.
  if (!options.note.empty() && (!options.record || options.dry_run || !options.file.empty())) {
    // Names one cause when several apply: --file first, then --no-record, and --dry-run only when
    // recording is on.
    usage_error(std::string(!options.file.empty() ? "--file"
                            : options.record      ? "--dry-run"
                                                  : "--no-record") +
                " records nothing for --note to go with; give one");
    return false;
  }
  // Each flag counts as 0 or 1, so --json with --csv adds up to 2 and is refused, while one form
  // or none passes.
  if (options.json + options.json_lines + options.csv > 1) {
    usage_error("--json, --json-lines and --csv are forms of one output; give one");
    return false;
  }
  return true;
}

// For device 1 with serial B, "--serial A,B load-constants FILE --verify" becomes "--device 1
// --unit-events B load-constants FILE --verify". A `first_argument` that is not empty takes the
// place of FILE.
std::vector<std::string> child_arguments(const Options& options, unsigned device,
                                         const std::string& serial,
                                         const std::string& first_argument) {
  // These go in front because the copied words may contain "--", after which they would be read as
  // arguments.
  std::vector<std::string> out = {"--device", std::to_string(device), "--unit-events", serial};
  bool options_ended = false;
  int positional = 0;
  const std::vector<std::string>& arguments = options.arguments;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // This walk must split the words just as parse_command_line does, or a value could be mistaken
    // for the command or its file.
    if (!options_ended && arg.starts_with("--") && arg != "--") {
      // What chooses the units and the parent's form of output stays with it.
      const bool parents =
          arg == "--all-units" || arg == "--json-lines" || arg == "--serial" || arg == "--device";
      const OptionRow* row = find_option(arg);
      // --unit-events has no row in kOptions, so it is named here to have its value skipped along
      // with it.
      const bool valued = (row && row->value) || arg == "--unit-events";
      if (!parents) out.push_back(arg);
      // The value is stepped over even when the option stays with the parent. Left in place, the
      // "A,B" of a dropped --serial would be counted as the command.
      if (valued && i + 1 < arguments.size()) {
        ++i;
        if (!parents) out.push_back(arguments[i]);
      }
      continue;
    }
    if (!options_ended && arg == "--") {
      options_ended = true;
      out.push_back(arg);
      continue;
    }
    // The command is the first word, its file the second.
    ++positional;
    // Only a second word that exists is replaced: when the line has the command alone,
    // `first_argument` is not added. An empty one keeps the word as typed.
    out.push_back(positional == 2 && !first_argument.empty() ? first_argument : arg);
  }
  return out;
}

std::string usage_text() {
  std::string text =
      "usage: vantrelctl [OPTIONS] COMMAND [ARGS] [OPTIONS]\n"
      "\n"
      "commands:\n";
  // A command without arguments must have an empty text here, not null, since its first character
  // is read. The name then stands without a trailing space.
  for (const Command& c : commands())
    text += help_entry(*c.arguments ? std::string(c.name) + " " + c.arguments : c.name, c.help);
  text += "\n";
  text += kArgumentsText;
  text += "\noptions:\n";
  for (const OptionRow& row : kOptions)
    if (row.help)
      text += help_entry(row.value ? std::string(row.name) + " " + row.value : row.name, row.help);
  // These two have rows without help text, which the loop passes over, so they are listed here by
  // hand.
  text += "  --help, --version\n\n";
  text += kClosingText;
  return text;
}

// Writes one line for each group, a key followed by its words with spaces between. The table and
// the command list supply the words, so a new option or command appears without a change here.
std::string completion_words() {
  std::string text = "commands";
  for (const Command& c : commands()) text += std::string(" ") + c.name;
  text += "\noptions";
  for (const OptionRow& row : kOptions) text += std::string(" ") + row.name;
  text += "\npath-options";
  for (const OptionRow& row : kOptions)
    if (row.value && row.path) text += std::string(" ") + row.name;
  // Of those, the ones whose value is a constants file.
  text += "\nconstants-file-options";
  // Compares the label that --help shows: "FILE" picks --file and --against, while "PATH" and
  // "FILE.def" are passed over. Rewording a label in the table therefore changes the completion
  // too.
  for (const OptionRow& row : kOptions)
    if (row.value && row.path && std::string_view(row.value) == "FILE")
      text += std::string(" ") + row.name;
  text += "\nvalue-options";
  // Together with path-options this covers each row that takes a value; options in neither group
  // stand alone.
  for (const OptionRow& row : kOptions)
    if (row.value && !row.path) text += std::string(" ") + row.name;
  const std::pair<const char*, Argument> kinds[] = {
      {"hex-file-commands", Argument::hex_file},
      {"constants-file-commands", Argument::constants_file},
      {"constant-name-commands", Argument::constant_name},
      {"recipe-file-commands", Argument::recipe_file},
      {"record-action-commands", Argument::record_action}};
  // The key is written even when no command takes that kind of argument, so the line is there with
  // no words after it.
  for (const auto& [kind, argument] : kinds) {
    text += std::string("\n") + kind;
    for (const Command& c : commands())
      if (c.argument == argument) text += std::string(" ") + c.name;
  }
  text += "\nrecord-actions";
  for (const std::string_view action : record_actions()) text.append(" ").append(action);
  return text + "\n";
}

}  // namespace vantrel::cli
