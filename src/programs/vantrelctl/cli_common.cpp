#include "programs/vantrelctl/cli_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/comm/commands.h"
#include "core/comm/usb_driver.h"
#include "core/common/app_paths.h"
#include "core/common/text.h"
#include "core/definitions/const_file.h"
#include "core/info/unit_search.h"
#include "core/program/program.h"
#include "core/record/safety_net.h"
#include "programs/vantrelctl/cli_output.h"

namespace vantrel::cli {
namespace {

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

// The device number of the attached unit with the serial number --serial
// names; none is a unit failure (exit status 3). The driver must be bound.
int unit_number(const Options& options) {
  // Before start-up, on the program-wide connection start-up then uses.
  const SerialSearch search = find_units_with_serial(connection(), options.serial);
  if (search.device() >= 0) return search.device();
  std::fflush(stdout);
  if (search.matches.size() > 1) {
    // Two units with one serial number cannot be told apart by it: serving
    // either could be the wrong one.
    message_to_stderr("vantrelctl: " + std::to_string(search.matches.size()) +
                      " attached units have the serial number " + options.serial + " (" +
                      device_numbers_text(search.matches) + "); name one with --device");
  } else if (!search.held.empty()) {
    message_to_stderr("vantrelctl: " + device_numbers_text(search.held) + " " +
                      (search.held.size() == 1 ? "is" : "are") +
                      " held by another program; no other attached unit has the serial number " +
                      options.serial);
  } else {
    message_to_stderr("vantrelctl: no attached unit has the serial number " + options.serial);
  }
  std::exit(kUnitFailed);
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

}  // namespace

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

int usage_error(const std::string& what) {
  std::fprintf(stderr, "vantrelctl: %s (see vantrelctl --help)\n", what.c_str());
  return kUsageError;
}

bool parse_number(const std::string& text, long lo, long hi, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= lo && value <= hi;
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

bool one_file(const Options& options, std::filesystem::path& path) {
  if (options.args.size() != 1) return false;
  path = argument_path(options.args[0]);
  return true;
}

std::filesystem::path argument_path(const std::string& argument) {
#ifdef _WIN32
  // The arguments are Windows-1252 there (command_line_arguments); a path
  // made from the bytes would take each for the character of that code,
  // and "€" (0x80) would name U+0080.
  const std::string utf8 = cp1252_to_utf8(argument);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return argument;
#endif
}

std::filesystem::path definitions_path(const Options& options) {
  return options.definitions.empty() ? std::filesystem::path() : argument_path(options.definitions);
}

// Read before the unit is touched: a file that cannot be read is a usage
// error, not a unit failure.
bool read_input(const std::filesystem::path& path, std::size_t max_size, FileBytes& file) {
  std::string error;
  if (file.read(path, max_size, error)) return true;
  message_to_stderr(error);
  return false;
}

// The commands work on the program-wide connection, definitions and settings.
Connection& bind_driver(const Options& options) {
  bind_usb_driver(options.usb_library.empty() ? default_usb_library() : options.usb_library);
  return connection();
}

Connection* open_unit(const Options& options, UnitNeeds needs) {
  bind_driver(options);
  start_up(program(), connection(), program_dir(),
           options.serial.empty() ? options.device : unit_number(options), refuse_several_units);
  // A child of a run on many units: the device numbers may have changed
  // since the parent asked (a unit plugged in or out), the serial number not.
  if (options.unit_events) {
    const std::string serial = read_serial_number(connection());
    if (serial != *options.unit_events) {
      std::fflush(stdout);
      message_to_stderr("vantrelctl: device " + std::to_string(options.device) +
                        " now answers with the serial number " + serial + ", not " +
                        *options.unit_events);
      std::exit(kUnitFailed);
    }
  }
  if (needs == UnitNeeds::definitions && !load_unit_definitions(connection())) return nullptr;
  return &connection();
}

}  // namespace vantrel::cli
