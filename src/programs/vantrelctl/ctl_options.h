#pragma once

#include <filesystem>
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
  std::string serial;            // --serial: the unit with this serial number
  bool record = true;            // --no-record: neither record nor backup
  bool json = false;             // --json
  bool verify = false;           // --verify (load-constants)
  bool any_application = false;  // --any-application
  int limit = 0;                 // --limit (history); 0: all
  std::string command;
  std::vector<std::string> args;
};

// Reads the command line into `options`. Returns -1 to go on, else the exit
// status: --help (printing `usage_text`) and --version print and end, a
// usage error ends with 2.
int parse_command_line(int argc, char** argv, const char* usage_text, Options& options);

// False (after a usage error) when an option was given to a command that
// does not take it.
bool options_fit_command(const Options& options);

// Shared by the commands (vantrelctl.cpp).
[[noreturn]] void unit_failed(const std::string& message);
void message_to_stderr(const std::string& message);
int usage_error(const std::string& what);
bool parse_number(const std::string& text, long lo, long hi, long& value);
// An EEPROM address or byte value in lo..hi: decimal, or hexadecimal after
// 0x. One written with a leading 0 is ambiguous: a usage error that ends
// the program.
bool parse_eeprom_number(const std::string& text, long lo, long hi, long& value);
// The unit found and opened; the program-wide connection.
Connection& connect(const Options& options);
bool load_unit_definitions(Connection& conn);
bool one_file(const Options& options, std::filesystem::path& path);
bool read_input(const std::filesystem::path& path, std::size_t max_size, FileBytes& file);

}  // namespace vantrel::cli
