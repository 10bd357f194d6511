#include "programs/vantrelctl/ctl_options.h"

#include <cstdio>
#include <map>
#include <set>

#include "programs/vantrelctl/cli_output.h"
#include "version.h"

namespace vantrel::cli {
namespace {

enum class Parsed { next, done, failed };

// The options that take a value.
const std::set<std::string> kValueOptions = {"--usb-library", "--device", "--serial", "--limit"};

Parsed value_option(const std::string& name, const std::string& value, Options& options) {
  long n = 0;
  if (name == "--usb-library") {
    options.usb_library = value;
  } else if (name == "--serial") {
    if (value.empty()) return usage_error("--serial needs a serial number"), Parsed::failed;
    options.serial = value;
  } else if (name == "--device") {
    if (!parse_number(value, 0, 1000000, n))
      return usage_error("--device needs a device number"), Parsed::failed;
    options.device = static_cast<int>(n);
  } else {  // --limit
    if (!parse_number(value, 1, 1000000000, n))
      return usage_error("--limit needs a number of rows from 1"), Parsed::failed;
    options.limit = static_cast<int>(n);
  }
  return Parsed::next;
}

// One option at argv[i]; moves i past its value.
Parsed option(int argc, char** argv, int& i, const char* usage_text, Options& options) {
  const std::string name = argv[i];
  static const std::map<std::string, bool Options::*> flags = {
      {"--json", &Options::json},
      {"--verify", &Options::verify},
      {"--any-application", &Options::any_application}};
  if (name == "--help") {
    std::fputs(usage_text, stdout);
    return Parsed::done;
  }
  if (name == "--version") {
    std::printf("vantrelctl %s (%s)\n", kVersionText, kProgramTitle);
    return Parsed::done;
  }
  if (name == "--no-record") {
    options.record = false;
    return Parsed::next;
  }
  if (auto flag = flags.find(name); flag != flags.end()) {
    options.*(flag->second) = true;
    return Parsed::next;
  }
  if (!kValueOptions.count(name)) return usage_error("unknown option " + name), Parsed::failed;
  if (i + 1 >= argc) return usage_error(name + " needs a value"), Parsed::failed;
  return value_option(name, argv[++i], options);
}

}  // namespace

int parse_command_line(int argc, char** argv, const char* usage_text, Options& options) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.starts_with("--")) {
      const Parsed parsed = option(argc, argv, i, usage_text, options);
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

bool options_fit_command(const Options& options) {
  static const std::map<std::string, std::set<std::string>> takes = {
      {"--json", {"info", "list", "constants", "diff-constants", "history"}},
      {"--verify", {"load-constants"}},
      {"--any-application", {"load-constants", "diff-constants"}},
      {"--limit", {"history"}},
  };
  const std::pair<const char*, bool> given[] = {{"--json", options.json},
                                                {"--verify", options.verify},
                                                {"--any-application", options.any_application},
                                                {"--limit", options.limit > 0}};
  // Every command that serves a unit takes --serial, and so do the record's.
  static const std::set<std::string> no_unit = {"list", "check-firmware", "set-admin-code"};
  if (!options.serial.empty() && no_unit.count(options.command)) {
    usage_error(options.command + " takes no --serial");
    return false;
  }
  if (!options.serial.empty() && options.device >= 0) {
    usage_error("--serial and --device choose the unit both; give one");
    return false;
  }
  for (const auto& [name, set] : given) {
    if (set && !takes.at(name).count(options.command)) {
      usage_error(options.command + " takes no " + name);
      return false;
    }
  }
  return true;
}

}  // namespace vantrel::cli
