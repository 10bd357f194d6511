// vantrelctl: the service tool's work from the command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/constants_report.h"
#include "comm/commands.h"
#include "comm/connection.h"
#include "comm/usb_driver.h"
#include "common/app_paths.h"
#include "common/fatal.h"
#include "common/message.h"
#include "common/text.h"
#include "definitions/const_file.h"
#include "info/device_info.h"
#include "shell/program.h"
#include "version.h"

namespace vantrel::cli {
namespace {

// The exit statuses at the end repeat the Exit enum in cli_output.h, so a change there belongs
// here too.
constexpr const char* kUsageText =
    "usage: vantrelctl [--usb-library PATH] [--device N] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  list                  the attached devices: number and product string\n"
    "  info                  monitor version, application, serial number, error code\n"
    "  check-firmware FILE   check an Intel HEX file as every load does, without a unit\n"
    "  load-firmware FILE    erase the unit's flash and load FILE into it\n"
    "  save-constants FILE   save the constants area of the EEPROM to FILE\n"
    "  load-constants FILE   write the constants of FILE into the EEPROM\n"
    "  diff-constants FILE   compare FILE with the unit's EEPROM, writing nothing\n"
    "  constants             every constant of the definitions with the unit's value\n"
    "  read ADDRESS          one EEPROM byte, decimal\n"
    "  write ADDRESS VALUE   write one EEPROM byte\n"
    "  set-admin-code        store the administrator code read from standard input\n"
    "\n"
    "options:\n"
    "  --usb-library PATH    the USB driver library (default: VANTREL_USB_LIBRARY,\n"
    "                        else the vendor's library)\n"
    "  --device N            use device number N, which must be a Vantrel unit\n"
    "  --help, --version\n"
    "\n"
    "exit status: 0 success; 1 the operation failed; 2 usage error or unreadable file;\n"
    "3 the unit failed.\n";

// An empty usb_library stands for the default library, and device -1 for no --device given; main
// accepts only 0 and up, so the two cannot be confused.
struct Options {
  std::string usb_library;
  int device = -1;
  std::string command;
  std::vector<std::string> args;
};

// Ends the program with status 3 from any depth, which is why the commands carry no error path for
// a failed exchange. main installs it as the fatal handler, and cmd_list calls it directly.
[[noreturn]] void unit_failed(const std::string& message) {
  // _Exit does not flush the streams, so lines already printed would be lost without this. It also
  // skips destructors and atexit handlers.
  std::fflush(stdout);
  print_text(stderr, message);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(kUnitFailed);
}

// Unlike unit_failed this returns, so the command carries on after the message and picks its own
// exit status.
void message_to_stderr(const std::string& message) {
  print_text(stderr, message);
  std::fputc('\n', stderr);
}

// Only reports and hands back the status; the caller must return it to stop.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "vantrelctl: %s (see vantrelctl --help)\n", what.c_str());
  return kUsageError;
}

// A whole decimal number in lo..hi.
bool parse_number(const std::string& text, long lo, long hi, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  // Any leftover character refuses the text, so 0x10 fails at the x, while 010 is ten. A number
  // too large for long comes back as its maximum, which is above every `hi` used here. `value` is
  // written even on failure.
  return *end == '\0' && value >= lo && value <= hi;
}

// Start-up as the window program does it, then the unit found and opened.
void connect(const Options& options) {
  // The driver library has to be bound before start_up, which finds and opens the unit through it.
  bind_usb_driver(options.usb_library.empty() ? default_usb_library() : options.usb_library);
  start_up(program(), program_dir(), options.device);
}

// Asks the unit for its application and reads that application's
// definitions from the program's folder, as the window program's start-up
// does. False (the message shown) when they cannot be used.
bool load_unit_definitions() {
  Connection& conn = connection();
  conn.query_application();
  // Cleared before anything can fail, so a true result at the end can only come from the load
  // below.
  definitions().constants_enabled = false;
  // Status 3 means flash without a valid application, so there is no name to look definitions up
  // by.
  if (conn.app_status >= 3) {
    std::fprintf(stderr, "vantrelctl: the unit holds no valid application\n");
    return false;
  }
  load_definitions(program().app_dir, conn.app_name);
  return definitions().constants_enabled;
}

int cmd_constants(const Options& options) {
  // Checked before connecting, so a mistyped command line does not reach the unit.
  if (!options.args.empty()) return usage_error("constants takes no arguments");
  connect(options);
  if (!load_unit_definitions()) return kFailed;
  Definitions& defs = definitions();
  bool all_read = true;
  for (int i = 0; i < defs.function_count; ++i) {
    std::string line;
    // The call stands left of && on purpose: the other way round, the first failure would stop all
    // later constants from being read. Each line is printed either way, and one failure is enough
    // for exit status 1.
    all_read = describe_constant(defs, i, line) && all_read;
    print_text(stdout, line);
    std::fputc('\n', stdout);
  }
  return all_read ? kOk : kFailed;
}

int cmd_info(const Options& options) {
  if (!options.args.empty()) return usage_error("info takes no arguments");
  connect(options);
  connection().query_application();
  VersionInfo v = read_version_info();
  // The error texts begin with a blank of their own.
  std::string text = "Monitor version: " + v.monitor_version + "\n" +
                     "Application: " + v.application + "\n" +
                     "Serial number: " + v.serial_number + "\n" +
                     "Error code:" + error_code_text(read_eeprom_byte(kErrorCodeAddress)) + "\n";
  // Printed in one piece after the last read, so a failed exchange leaves no partial report on
  // standard output.
  print_text(stdout, text);
  return kOk;
}

int cmd_list(const Options& options) {
  // Binds the driver without start_up: listing opens no unit and ignores --device, so it also
  // works when no unit can be opened.
  bind_usb_driver(options.usb_library.empty() ? default_usb_library() : options.usb_library);
  UsbDriver& d = usb_driver();
  uint32_t count = 0;
  // A nonzero status is a failure and exits with 3. A count of zero is not: the list is then empty
  // and the status 0.
  if (d.SI_GetNumDevices(&count) != 0) unit_failed(kFindFailedMessage);
  for (uint32_t i = 0; i < count; ++i) {
    // The zero fill leaves a terminator behind a product string of up to 256 bytes.
    uint8_t buffer[257] = {};
    // A device whose string cannot be read is still listed, with its number and an empty text.
    std::string text = d.SI_GetProductString(i, buffer, 0) == 0 ? bytes_to_string(buffer) : "";
    std::printf("%u ", i);
    print_text(stdout, text);
    std::printf("\n");
  }
  return kOk;
}

int cmd_read(const Options& options) {
  long address = 0;
  // The range check also makes the cast to int16_t below lossless.
  if (options.args.size() != 1 || !parse_number(options.args[0], 0, 2047, address))
    return usage_error("read needs an EEPROM address 0..2047");
  connect(options);
  std::printf("%d\n", read_eeprom_byte(static_cast<int16_t>(address)));
  return kOk;
}

int cmd_write(const Options& options) {
  long address = 0, value = 0;
  // Both numbers are checked before the unit is opened, so a bad value cannot follow a good
  // address into a half-done write.
  if (options.args.size() != 2 || !parse_number(options.args[0], 0, 2047, address) ||
      !parse_number(options.args[1], 0, 255, value))
    return usage_error("write needs an EEPROM address 0..2047 and a value 0..255");
  connect(options);
  write_eeprom_byte(static_cast<int16_t>(address), static_cast<uint8_t>(value));
  return kOk;
}

int run(const Options& options) {
  // A new command needs an entry here and a line in kUsageText. Names must match exactly, and an
  // unknown one returns status 2 before any driver is bound.
  static const std::map<std::string, std::function<int(const Options&)>> commands = {
      {"list", cmd_list},
      {"info", cmd_info},
      {"constants", cmd_constants},
      {"read", cmd_read},
      {"write", cmd_write},
  };
  auto it = commands.find(options.command);
  if (it == commands.end()) return usage_error("unknown command '" + options.command + "'");
  return it->second(options);
}

}  // namespace
}  // namespace vantrel::cli

int main(int argc, char** argv) {
  using namespace vantrel::cli;
  // Both handlers go in before any other work, so that messages from start-up already reach
  // standard error.
  vantrel::set_fatal_handler(unit_failed);
  vantrel::set_message_handler(message_to_stderr);
  Options options;
  int i = 1;
  // Options count only before the command. In "read 5 --device 1" the last two words become
  // arguments, and cmd_read refuses three of them. A word with a single dash ends the loop and is
  // taken as the command.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    std::string opt = argv[i];
    if (opt == "--help") {
      std::fputs(kUsageText, stdout);
      return kOk;
    }
    if (opt == "--version") {
      std::printf("vantrelctl %s (%s)\n", vantrel::kVersionText, vantrel::kProgramTitle);
      return kOk;
    }
    // Must come before the ++i below, which would otherwise step past the last argument.
    if ((opt == "--usb-library" || opt == "--device") && i + 1 >= argc)
      return usage_error(opt + " needs a value");
    if (opt == "--usb-library") {
      options.usb_library = argv[++i];
    } else if (opt == "--device") {
      long n = 0;
      if (!parse_number(argv[++i], 0, 1000000, n)) return usage_error("--device needs a device number");
      options.device = static_cast<int>(n);
    } else {
      return usage_error("unknown option " + opt);
    }
  }
  if (i >= argc) return usage_error("no command given");
  options.command = argv[i++];
  for (; i < argc; ++i) options.args.push_back(argv[i]);
  return run(options);
}
