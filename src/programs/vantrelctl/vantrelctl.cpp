// vantrelctl: the service tool's work from the command line.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/comm/usb_driver.h"
#include "core/common/app_paths.h"
#include "core/common/fatal.h"
#include "core/common/file_io.h"
#include "core/common/interrupt.h"
#include "core/common/message.h"
#include "core/common/progress_log.h"
#include "core/common/text.h"
#include "core/definitions/const_file.h"
#include "core/info/device_info.h"
#include "core/info/unit_search.h"
#include "core/program/admin.h"
#include "core/program/admin_input.h"
#include "core/program/program.h"
#include "core/record/safety_net.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "core/transfer/hex_file.h"
#include "core/transfer/text_file.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/constant_commands.h"
#include "programs/vantrelctl/constants_checks.h"
#include "programs/vantrelctl/constants_report.h"
#include "programs/vantrelctl/ctl_options.h"
#include "programs/vantrelctl/json_output.h"
#include "programs/vantrelctl/record_commands.h"
#include "version.h"

namespace vantrel::cli {

constexpr const char* kUsageText =
    "usage: vantrelctl [OPTIONS] COMMAND [ARGS] [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  list                  the attached devices: number and product string\n"
    "  info                  monitor version, application, serial number, error code\n"
    "  check-firmware FILE   check an Intel HEX file as every load does, without a unit\n"
    "  load-firmware FILE    erase the unit's flash and load FILE into it\n"
    "  save-constants FILE   save the constants area of the EEPROM to FILE[.cst]\n"
    "  load-constants FILE   back up the constants area, then write the constants of FILE\n"
    "  diff-constants FILE   compare FILE with the unit's EEPROM, writing nothing\n"
    "  constants             every constant of the definitions with the unit's value\n"
    "  get NAME              one constant's value, in the form set takes\n"
    "  set NAME VALUE...     write one constant as its editor does, read back, print it\n"
    "  read ADDRESS          one EEPROM byte, its value printed in decimal\n"
    "  write ADDRESS VALUE   write one EEPROM byte, then read it back\n"
    "  history               the service record: every operation on a unit, newest first\n"
    "  backups               the backups taken before constants loads, newest first\n"
    "  set-admin-code        store the administrator code read from standard input\n"
    "\n"
    "NAME is a constant's name in the definitions; case may differ when only one\n"
    "constant answers. VALUE: a number (signed slider); first or second, and a\n"
    "number (switched slider); first or second (picture choice); all eight binary\n"
    "digits, or changes +BIT and -BIT, BIT a bit's name or number (bit switches).\n"
    "\n"
    "ADDRESS and the VALUE of write: decimal (256), or hexadecimal after 0x (0x100).\n"
    "diff-constants prints an address in hexadecimal with the decimal after it:\n"
    "\"0100 (256)\". A number with a leading 0 (0100) could be either and is refused.\n"
    "\n"
    "options:\n"
    "  --usb-library PATH    the USB driver library (default: VANTREL_USB_LIBRARY,\n"
    "                        else the vendor's library); the simulated unit:\n"
    "                        libvantrel-sim.so (vantrel-sim.dll) beside the program\n"
    "  --device N            use device number N, which must be a Vantrel unit\n"
    "  --serial SN           use the attached unit whose serial number is SN;\n"
    "                        history and backups: that unit's only\n"
    "                        With several units attached, a command that talks to a\n"
    "                        unit needs one of the two; without, it lists the units.\n"
    "  --no-record           neither back up nor record this run\n"
    "  --verify              load-constants: read every byte written back\n"
    "  --any-application     load-constants: load a file saved from another\n"
    "                        application than the unit's, or naming none\n"
    "                        (diff-constants compares such a file with a note)\n"
    "  --json                info, list, constants, diff-constants, history: one JSON\n"
    "                        document\n"
    "  --limit N             history: the newest N operations\n"
    "  --help, --version\n"
    "\n"
    "The service record and the backups are kept in VANTREL_DATA_DIR, else\n"
    "$XDG_DATA_HOME/vantrel or ~/.local/share/vantrel (%LOCALAPPDATA%\\Vantrel on Windows).\n"
    "\n"
    "exit status: 0 success; 1 the operation failed (diff-constants: bytes differ);\n"
    "2 usage error, unreadable file, or a file diff-constants refuses; 3 the unit failed.\n";

// A message is one line of its own: a line end in a text it quotes (the
// unit's application name) is shown as any control character.
[[noreturn]] void unit_failed(const std::string& message) {
  record_interrupted_operation(message);
  std::fflush(stdout);
  print_field(stderr, message);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(kUnitFailed);
}

void message_to_stderr(const std::string& message) {
  print_field(stderr, message);
  std::fputc('\n', stderr);
}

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

int usage_error(const std::string& what) {
  std::fprintf(stderr, "vantrelctl: %s (see vantrelctl --help)\n", what.c_str());
  return kUsageError;
}

// A whole decimal number in lo..hi.
bool parse_number(const std::string& text, long lo, long hi, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= lo && value <= hi;
}

// Several units answer and the command names none: which one it would
// serve is a guess, and a load into the wrong unit cannot be taken back.
[[noreturn]] int refuse_several_units(const std::vector<AttachedUnit>& units) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "vantrelctl: %zu units are attached; name one with --device N or --serial SN:\n",
               units.size());
  for (const AttachedUnit& unit : units) {
    std::fprintf(stderr, "  %u  ", static_cast<unsigned>(unit.number));
    if (unit.held)
      std::fputs("held by another program", stderr);
    else
      print_field(stderr, unit.serial_number);
    std::fputc('\n', stderr);
  }
  std::exit(kUsageError);
}

// An EEPROM address or byte value: decimal, or hexadecimal after 0x as the
// differences and the logs print addresses. A decimal number with a leading
// 0 ("0100") could be either and is refused, saying how to write each.
bool parse_eeprom_number(const std::string& text, long lo, long hi, long& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of(allowed) != std::string::npos)
    return false;
  if (!hex && digits.size() > 1 && digits[0] == '0') {
    const std::string bare =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    usage_error(text + ": decimal or hexadecimal? Write " + bare + " for decimal, 0x" + bare +
                " for hexadecimal");
    std::exit(kUsageError);
  }
  value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
  return value >= lo && value <= hi;
}

// Start-up as the window program does it, then the unit found and opened.
// The commands work on the program-wide connection, definitions and settings.
Connection& connect(const Options& options) {
  bind_usb_driver(options.usb_library.empty() ? default_usb_library() : options.usb_library);
  start_up(program(), connection(), program_dir(),
           options.serial.empty() ? options.device : unit_number(options), refuse_several_units);
  return connection();
}

// Reads the definitions of the unit's application, as the window program's
// start-up does. False (the message shown) when they cannot be used.
bool load_unit_definitions(Connection& conn) {
  switch (read_unit_definitions(conn, program(), definitions())) {
    case UnitDefinitions::loaded:
      return true;
    case UnitDefinitions::no_application:
      std::fprintf(stderr, "vantrelctl: the unit holds no valid application\n");
      return false;
    case UnitDefinitions::unusable:
      break;
  }
  return false;
}

int cmd_constants(const Options& options) {
  if (!options.args.empty()) return usage_error("constants takes no arguments");
  Connection& conn = connect(options);
  if (!load_unit_definitions(conn)) return kFailed;
  Definitions& defs = definitions();
  bool all_read = true;
  JsonWriter json;
  if (options.json) json.begin_object().key("constants").begin_array();
  for (int i = 0; i < defs.function_count; ++i) {
    const ConstantReport report = describe_constant(defs, i, conn);
    all_read = report.readable && all_read;
    if (options.json) {
      constant_json(json, defs, i, report);
      continue;
    }
    print_text(stdout, report.line);
    std::fputc('\n', stdout);
  }
  if (options.json) print_json(json.end_array().end_object());
  return all_read ? kOk : kFailed;
}

// The file argument of a file command; false after a usage error.
bool one_file(const Options& options, std::filesystem::path& path) {
  if (options.args.size() != 1) return false;
  path = options.args[0];
  return true;
}

std::string hex4(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04llX", static_cast<unsigned long long>(value));
  return text;
}

// Reads a file named on the command line, before the unit is touched: one
// that cannot be read is a usage error, not a unit failure.
bool read_input(const std::filesystem::path& path, std::size_t max_size, FileBytes& file) {
  std::string error;
  if (file.read(path, max_size, error)) return true;
  message_to_stderr(error);
  return false;
}

int cmd_check_firmware(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("check-firmware needs one HEX file");
  // Read, not mapped: a file that shrinks during the check cannot end the
  // program.
  FileBytes file;
  if (!read_input(path, kMaxHexFileSize, file)) return kUsageError;
  HexCheck check = check_hex_text(file.text());
  if (!check.ok()) {
    print_text(stdout, display_name(path) + ": line " + std::to_string(check.fault_line) + ": " +
                           hex_fault_text(check.fault) + "\n");
    return kFailed;
  }
  std::printf("%zu records, %zu data bytes, %zu commands to load\n", check.records,
              check.data_bytes, check.commands);
  for (const AddressRange& r : check.ranges)
    std::printf("  %s-%s\n", hex4(r.first).c_str(), hex4(r.last).c_str());
  return kOk;
}

int cmd_diff_constants(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("diff-constants needs one file");
  // A refused file is 2, apart from the 1 of differences found; with --json
  // it is an error object in place of the comparison.
  FileBytes file;
  std::string error;
  if (!file.read(path, kMaxConstantsFileSize, error)) {
    message_to_stderr(error);
    if (options.json) print_json(error_json(error));
    return kUsageError;
  }
  ConstantsParse parse = parse_constants_text(file.text());
  if (!parse.ok()) {
    const std::string fault =
        display_name(path) + ": line " + std::to_string(parse.fault_line) + ": " + parse.fault;
    options.json ? print_json(error_json(fault)) : print_text(stdout, fault + "\n");
    return kUsageError;
  }
  Connection& conn = connect(options);
  if (!load_unit_definitions(conn)) return kFailed;
  // Another application's file is compared all the same, with a note, as
  // Compare with File does: only a load refuses it.
  const std::string note = other_application_message(parse, definitions().def_application);
  if (!note.empty()) message_to_stderr("vantrelctl: " + note);
  if (options.json) {
    const ConstantsComparison comparison =
        compare_constants(parse, constants_address_limit(program()), definitions(), conn);
    print_json(comparison_json(comparison, note));
    return comparison.differences.empty() ? kOk : kFailed;
  }
  // Each difference is printed as it is found: a unit lost half-way leaves
  // the ones before it on the screen.
  const ConstantsComparison comparison = compare_constants(
      parse, constants_address_limit(program()), definitions(), conn,
      [](const ByteDifference& d) { print_text(stdout, difference_line(d) + "\n"); });
  std::fputs(comparison_summary(comparison).c_str(), stdout);
  return comparison.differences.empty() ? kOk : kFailed;
}

int cmd_set_admin_code(const Options& options) {
  if (!options.args.empty()) return usage_error("set-admin-code takes no arguments");
  std::string code, error;
  if (!read_admin_code(code)) return kFailed;
  if (!store_admin_code(code, program_dir(), error)) {
    std::fprintf(stderr, "vantrelctl: %s; nothing was changed.\n", error.c_str());
    return valid_admin_code(code) ? kUsageError : kFailed;
  }
  std::fprintf(stderr, "vantrelctl: administrator code stored.\n");
  return kOk;
}

int cmd_info(const Options& options) {
  if (!options.args.empty()) return usage_error("info takes no arguments");
  Connection& conn = connect(options);
  conn.query_application();
  VersionInfo v = read_version_info(conn);
  const uint8_t code = read_eeprom_byte(kErrorCodeAddress, conn);
  if (options.json) return print_json(info_json(v, code)), kOk;
  // The error texts begin with a blank of their own.
  const std::pair<const char*, std::string> fields[] = {{"Monitor version: ", v.monitor_version},
                                                        {"Application: ", v.application},
                                                        {"Serial number: ", v.serial_number},
                                                        {"Error code:", error_code_text(code)}};
  for (const auto& [label, value] : fields) {
    std::fputs(label, stdout);
    print_field(stdout, value);
    std::fputc('\n', stdout);
  }
  return kOk;
}

int cmd_list(const Options& options) {
  bind_usb_driver(options.usb_library.empty() ? default_usb_library() : options.usb_library);
  Connection& conn = connection();
  uint32_t count = 0;
  if (!conn.count_devices(count)) unit_failed(kFindFailedMessage);
  if (count > kMaxDevices)
    std::fprintf(stderr,
                 "vantrelctl: the driver reports %lu devices; only the first %lu are listed\n",
                 static_cast<unsigned long>(count), static_cast<unsigned long>(kMaxDevices));
  JsonWriter json;
  if (options.json) json.begin_object().key("devices").begin_array();
  for (uint32_t i = 0; i < searched_devices(count); ++i) {
    if (options.json) {
      json.begin_object()
          .key("number")
          .number(i)
          .key("product")
          .string(conn.product_string(i))
          .end_object();
      continue;
    }
    std::printf("%u ", i);
    print_field(stdout, conn.product_string(i));
    std::printf("\n");
  }
  if (options.json) print_json(json.end_array().end_object());
  return kOk;
}

int cmd_read(const Options& options) {
  long address = 0;
  if (options.args.size() != 1 || !parse_eeprom_number(options.args[0], 0, 2047, address))
    return usage_error("read needs an EEPROM address 0..2047 (0x0..0x7FF)");
  Connection& conn = connect(options);
  std::printf("%d\n", read_eeprom_byte(static_cast<int16_t>(address), conn));
  return kOk;
}

// The command nearest to a mistyped one, "" when none is near enough to be
// the one meant (at most two characters off, and not every character).
template <typename Commands>
std::string nearest_command(const std::string& typed, const Commands& commands) {
  std::string nearest;
  std::size_t best = 3;
  for (const auto& [name, command] : commands) {
    const std::size_t d = edit_distance(typed, name);
    if (d < best && d < typed.size()) {
      best = d;
      nearest = name;
    }
  }
  return nearest;
}

int run(const Options& options) {
  static const std::map<std::string, std::function<int(const Options&)>> commands = {
      {"list", cmd_list},
      {"info", cmd_info},
      {"set-admin-code", cmd_set_admin_code},
      {"check-firmware", cmd_check_firmware},
      {"load-firmware", cmd_load_firmware},
      {"save-constants", cmd_save_constants},
      {"load-constants", cmd_load_constants},
      {"diff-constants", cmd_diff_constants},
      {"constants", cmd_constants},
      {"get",
       [](const Options& o) {
         return cmd_get(o.args, [&] { return load_unit_definitions(connect(o)); });
       }},
      {"set",
       [](const Options& o) {
         return cmd_set(
             o.args, [&] { return load_unit_definitions(connect(o)); }, recorded_byte_writer(o));
       }},
      {"read", cmd_read},
      {"write", cmd_write},
      {"history", cmd_history},
      {"backups", cmd_backups},
  };
  auto it = commands.find(options.command);
  if (it == commands.end()) {
    const std::string nearest = nearest_command(options.command, commands);
    return usage_error("unknown command '" + options.command + "'" +
                       (nearest.empty() ? "" : "; did you mean '" + nearest + "'?"));
  }
  return it->second(options);
}

}  // namespace vantrel::cli

int main(int argc, char** argv) {
  using namespace vantrel::cli;
  vantrel::restrict_library_search();
  vantrel::set_fatal_handler(unit_failed);
  vantrel::set_message_handler(message_to_stderr);
  vantrel::handle_interrupts(interrupted);
  Options options;
  if (int status = parse_command_line(argc, argv, kUsageText, options); status >= 0) return status;
  return run(options);
}
