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
#include "core/common/message.h"
#include "core/common/text.h"
#include "core/definitions/const_file.h"
#include "core/editing/editor_kinds.h"
#include "core/info/device_info.h"
#include "core/program/admin.h"
#include "core/program/admin_input.h"
#include "core/program/program.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "core/transfer/hex_file.h"
#include "core/transfer/text_file.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/constants_report.h"
#include "version.h"

namespace vantrel::cli {
namespace {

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

struct Options {
  std::string usb_library;
  int device = -1;
  std::string command;
  std::vector<std::string> args;
};

// A message is one line of its own: a line end in a text it quotes (the
// unit's application name) is shown as any control character.
[[noreturn]] void unit_failed(const std::string& message) {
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

// A whole decimal number in lo..hi.
bool parse_number(const std::string& text, long lo, long hi, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= lo && value <= hi;
}

// Start-up as the window program does it, then the unit found and opened.
// The commands work on the program-wide connection, definitions and settings.
Connection& connect(const Options& options) {
  bind_usb_driver(options.usb_library.empty() ? default_usb_library() : options.usb_library);
  start_up(program(), connection(), program_dir(), options.device);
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
  for (int i = 0; i < defs.function_count; ++i) {
    std::string line;
    all_read = describe_constant(defs, i, conn, line) && all_read;
    print_text(stdout, line);
    std::fputc('\n', stdout);
  }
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

int cmd_load_firmware(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("load-firmware needs one HEX file");
  FileBytes file;
  if (!read_input(path, kMaxHexFileSize, file)) return kUsageError;
  Connection& conn = connect(options);
  StdoutLog log;
  FirmwareLoad load = load_firmware_text(display_name(path), file.text(), log, conn);
  return load.complete() ? kOk : kFailed;
}

int cmd_save_constants(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("save-constants needs one file");
  Connection& conn = connect(options);
  if (!load_unit_definitions(conn)) return kFailed;
  StdoutLog log;
  const int limit = constants_address_limit(program());
  const ConstantsArea area = constants_area(definitions());
  ConstantsSave save = save_constants(path, area, limit, log, conn);
  if (save.saved && save.errors == 0) return kOk;
  // Only a file that could not be written fails a save whose range is good.
  return area.start < 0 || area.start + area.size > limit ? kFailed : kUsageError;
}

int cmd_load_constants(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("load-constants needs one file");
  FileBytes file;
  if (!read_input(path, kMaxConstantsFileSize, file)) return kUsageError;
  Connection& conn = connect(options);
  if (!load_unit_definitions(conn)) return kFailed;
  StdoutLog log;
  ConstantsLoad load = load_constants_text(display_name(path), file.text(),
                                           constants_address_limit(program()), log, conn);
  return !load.refused && load.errors == 0 ? kOk : kFailed;
}

// The names of the constants the definitions place at each address.
std::map<long, std::string> constant_names(Definitions& defs) {
  std::map<long, std::string> names;
  for (int i = 0; i < defs.function_count; ++i) {
    const EditorKindInfo* kind = find_editor_kind(defs.function_types[static_cast<std::size_t>(i)]);
    FunctionBlock block;
    std::string error;
    if (!kind ||
        !read_function_block(defs, i, kind->shape.values, kind->shape.data_lines, block, error))
      continue;
    for (int16_t address : block.addresses)
      names.emplace(address, defs.function_names[static_cast<std::size_t>(i)]);
  }
  return names;
}

int cmd_diff_constants(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("diff-constants needs one file");
  FileBytes file;
  if (!read_input(path, kMaxConstantsFileSize, file)) return kUsageError;
  ConstantsParse parse = parse_constants_text(file.text());
  if (!parse.ok()) {
    print_text(stdout, display_name(path) + ": line " + std::to_string(parse.fault_line) + ": " +
                           parse.fault + "\n");
    return kFailed;
  }
  Connection& conn = connect(options);
  if (!load_unit_definitions(conn)) return kFailed;
  const std::map<long, std::string> names = constant_names(definitions());
  const long limit = constants_address_limit(program());
  int differences = 0, skipped = 0, compared = 0;
  for (const ConstantsEntry& e : parse.entries) {
    if (e.kind != ConstantsEntry::Kind::byte) continue;
    if (e.address > limit) {
      ++skipped;
      continue;
    }
    uint8_t unit = read_eeprom_byte(static_cast<int16_t>(e.address), conn);
    ++compared;
    if (unit == e.value) continue;
    ++differences;
    char line[64];
    std::snprintf(line, sizeof line, "%s  file %02X  unit %02X", address_text(e.address).c_str(),
                  e.value, unit);
    auto name = names.find(e.address);
    print_text(stdout, std::string(line) + (name != names.end() ? "  " + name->second : "") + "\n");
  }
  std::printf("%d byte%s differ%s\n", differences, differences == 1 ? "" : "s",
              differences == 1 ? "s" : "");
  std::printf("%d byte%s compared\n", compared, compared == 1 ? "" : "s");
  if (skipped)
    std::printf("%d byte%s above address %ld not compared\n", skipped, skipped == 1 ? "" : "s",
                limit);
  return differences == 0 ? kOk : kFailed;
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
  // The error texts begin with a blank of their own.
  const std::pair<const char*, std::string> fields[] = {
      {"Monitor version: ", v.monitor_version},
      {"Application: ", v.application},
      {"Serial number: ", v.serial_number},
      {"Error code:", error_code_text(read_eeprom_byte(kErrorCodeAddress, conn))}};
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
  for (uint32_t i = 0; i < searched_devices(count); ++i) {
    std::printf("%u ", i);
    print_field(stdout, conn.product_string(i));
    std::printf("\n");
  }
  return kOk;
}

int cmd_read(const Options& options) {
  long address = 0;
  if (options.args.size() != 1 || !parse_number(options.args[0], 0, 2047, address))
    return usage_error("read needs an EEPROM address 0..2047");
  Connection& conn = connect(options);
  std::printf("%d\n", read_eeprom_byte(static_cast<int16_t>(address), conn));
  return kOk;
}

int cmd_write(const Options& options) {
  long address = 0, value = 0;
  if (options.args.size() != 2 || !parse_number(options.args[0], 0, 2047, address) ||
      !parse_number(options.args[1], 0, 255, value))
    return usage_error("write needs an EEPROM address 0..2047 and a value 0..255");
  Connection& conn = connect(options);
  write_eeprom_byte(static_cast<int16_t>(address), static_cast<uint8_t>(value), conn);
  return kOk;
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
  vantrel::set_fatal_handler(unit_failed);
  vantrel::set_message_handler(message_to_stderr);
  Options options;
  int i = 1;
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
    if ((opt == "--usb-library" || opt == "--device") && i + 1 >= argc)
      return usage_error(opt + " needs a value");
    if (opt == "--usb-library") {
      options.usb_library = argv[++i];
    } else if (opt == "--device") {
      long n = 0;
      if (!parse_number(argv[++i], 0, 1000000, n))
        return usage_error("--device needs a device number");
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
