/*
 * Answers questions about units and files: lists devices, reads versions, bytes and constants,
 * checks a HEX file and compares constants; it also stores the administrator code. Arguments are
 * tested before a unit is opened, and files are read and parsed before that too, so a bad file is
 * refused without touching a unit. Commands that work by constant share the program-wide
 * definitions(), which must be in place before constants are described or compared. Results go to
 * stdout, as text or as one JSON document, and the exit status separates differences found from
 * input that could not be used.
 */
#include "programs/vantrelctl/read_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/common/app_paths.h"
#include "core/common/file_io.h"
#include "core/common/text.h"
#include "core/definitions/const_file.h"
#include "core/info/device_info.h"
#include "core/info/unit_search.h"
#include "core/program/admin.h"
#include "core/program/admin_input.h"
#include "core/program/program.h"
#include "core/record/operations.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/constants_image.h"
#include "core/transfer/hex_file.h"
#include "core/transfer/text_file.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/constants_checks.h"
#include "programs/vantrelctl/constants_report.h"
#include "programs/vantrelctl/json_output.h"

namespace vantrel::cli {

int cmd_constants(const Options& options) {
  if (!options.args.empty()) return usage_error("constants takes no arguments");
  Connection* unit = open_unit(options, UnitNeeds::definitions);
  if (!unit) return kFailed;
  Connection& conn = *unit;
  Definitions& defs = definitions();
  bool all_read = true;
  // The JSON is gathered here and printed once after the loop, while text lines go out constant by
  // constant.
  JsonWriter json;
  if (options.json) json.begin_object().key("constants").begin_array();
  for (int i = 0; i < defs.function_count; ++i) {
    const ConstantReport report = describe_constant(defs, i, conn);
    // Taken into account before the --changed filter. One unreadable constant makes the exit
    // status kFailed, though the rest are still listed.
    all_read = report.readable && all_read;
    // --changed: those a person set away from the default (and those that
    // cannot be read, which nobody can tell).
    if (options.changed && report.readable && !differs_from_default(report.def, report.bytes))
      continue;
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

namespace {

// At least four digits, with zeros in front: 272 gives 0110, while 0x12345 keeps its five digits.
// The buffer has room for the 16 digits of the largest value.
std::string hex4(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

int cmd_check_firmware(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("check-firmware needs one HEX file");
  // Read, not mapped: a file that shrinks during the check cannot end the
  // program.
  FileBytes file;
  if (!read_input(path, kMaxHexFileSize, file)) return kUsageError;
  HexCheck check = check_hex_text(file.text());
  // A fault in the file is the result of the check, so it goes to stdout with kFailed; a file that
  // cannot be read gives kUsageError above.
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

namespace {

// The addresses as diff-constants prints them: "0110 (272), 0111 (273)".
std::string address_list(const std::vector<long>& addresses) {
  std::string text;
  for (long a : addresses)
    text += (text.empty() ? "" : ", ") + address_text(a) + " (" + std::to_string(a) + ")";
  return text;
}

// The byte addresses of `parse` that `other` does not hold, each once.
std::vector<long> not_held(const ConstantsParse& parse, ConstantBytes& other) {
  // The set drops duplicates and sorts; the binary_search in diff_files depends on that ascending
  // order. An address above INT16_MAX counts as not held and is tested before the cast, which
  // would turn 40000 into -25536 and ask for the wrong byte.
  std::set<long> addresses;
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::byte &&
        (e.address > INT16_MAX || !other.read(static_cast<int16_t>(e.address))))
      addresses.insert(e.address);
  return {addresses.begin(), addresses.end()};
}

// diff-constants FILE --against OTHER: two constants files of one
// application compared by constant, with that application's definitions;
// no unit and no driver library. A file refused, or two of different
// applications, is exit status 2 with the reason.
int diff_files(const Options& options, const std::filesystem::path& path) {
  // Returns the exit status, so that a caller can refuse and leave in one statement. The message
  // goes to stderr, and with --json an error object goes to stdout as well.
  const auto refuse = [&](const std::string& message) {
    message_to_stderr("vantrelctl: " + message);
    if (options.json) print_json(error_json(message));
    return kUsageError;
  };
  start_up_without_unit(program(), program_dir());
  ConstantsImage file, against;
  std::string error;
  // Only the first file is opened together with the definitions; the second is opened for its
  // bytes and application, and is compared by the first one's definitions.
  if (!open_constants_image(path, program().app_dir, file, definitions(), error,
                            definitions_path(options)))
    return refuse(error);
  const std::filesystem::path other = argument_path(options.against);
  if (!against.open(other, error)) return refuse(error);
  // The second file may name no application, and is then refused. The first one's is used without
  // a test, which counts on open_constants_image succeeding only for a file that names one.
  const std::optional<std::string>& application = against.application();
  if (!application || !same_application(*application, *file.application()))
    return refuse(display_name(other) +
                  (application ? " holds the constants of application " + *application
                               : std::string(" names no application")) +
                  ", " + display_name(path) + " those of " + *file.application() +
                  "; nothing was compared");

  // The bytes both hold are compared; those only one holds are listed.
  const ConstantsParse parse = parse_constants_text(file.text());
  // If the first file holds 0110, 0111 and 0112 and the other 0110, 0111 and 0113, this is 0112
  // and 0113, and only 0110 and 0111 are compared below.
  const std::pair only_in(not_held(parse, against),
                          not_held(parse_constants_text(against.text()), file));
  ConstantsParse shared = parse;
  // Drops byte entries only; entries of other kinds stay. Each byte entry left is one that against
  // holds, so the 0 in the comparison below never replaces a missing byte of theirs.
  std::erase_if(shared.entries, [&](const ConstantsEntry& e) {
    return e.kind == ConstantsEntry::Kind::byte &&
           std::binary_search(only_in.first.begin(), only_in.first.end(), e.address);
  });
  const ConstantsComparison comparison =
      compare_constants(shared, constants_address_limit(program()), definitions(),
                        [&](int16_t address) { return against.read(address).value_or(0); });
  const DifferencesByConstant by_constant =
      differences_by_constant(shared, comparison, definitions());
  if (options.json) {
    print_json(comparison_json(comparison, by_constant, {}, "against", &only_in));
  } else {
    print_by_constant(comparison, by_constant, "against");
    // The lists are passed by pointer, so that pairing them with their file names does not copy
    // them.
    for (const auto& [name, addresses] :
         {std::pair(path, &only_in.first), std::pair(other, &only_in.second)})
      if (!addresses->empty())
        print_text(stdout,
                   "Only in " + display_name(name) + ": " + address_list(*addresses) + "\n");
  }
  // A byte that only one file holds counts as a difference, even when all the shared bytes agree.
  const bool same =
      comparison.differences.empty() && only_in.first.empty() && only_in.second.empty();
  return same ? kOk : kFailed;
}

}  // namespace

int cmd_diff_constants(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("diff-constants needs one file");
  // Two files need no unit, so this branch leaves before anything below can open one.
  if (!options.against.empty()) return diff_files(options, path);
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
    // Without --json the fault goes to stdout, unlike the read error above, which goes to stderr.
    options.json ? print_json(error_json(fault)) : print_text(stdout, fault + "\n");
    return kUsageError;
  }
  Connection* unit = open_unit(options, UnitNeeds::definitions);
  if (!unit) return kFailed;
  // Another application's file is compared all the same, with a note, as
  // Compare with File does: only a load refuses it.
  const auto note = [](const std::string& text) { message_to_stderr("vantrelctl: " + text); };
  const int limit = constants_address_limit(program());
  const ConstantsComparisonResult result =
      compare_constants_operation(*unit, parse, limit, definitions(), {}, note);
  if (options.json)
    print_json(comparison_json(result.comparison, result.by_constant, result.note));
  else
    print_by_constant(result.comparison, result.by_constant);
  // Only differences decide the status; a note about another application leaves it as it is.
  return result.comparison.differences.empty() ? kOk : kFailed;
}

int cmd_set_admin_code(const Options& options) {
  if (!options.args.empty()) return usage_error("set-admin-code takes no arguments");
  std::string code, error;
  if (!read_admin_code(code)) return kFailed;
  if (!store_admin_code(code, program_dir(), error)) {
    std::fprintf(stderr, "vantrelctl: %s; nothing was changed.\n", error.c_str());
    // Asked only after storing failed, to tell the causes apart: a valid code that could not be
    // stored gives kUsageError, a code that is not valid gives kFailed.
    return valid_admin_code(code) ? kUsageError : kFailed;
  }
  std::fprintf(stderr, "vantrelctl: administrator code stored.\n");
  return kOk;
}

int cmd_info(const Options& options) {
  if (!options.args.empty()) return usage_error("info takes no arguments");
  Connection& conn = *open_unit(options, UnitNeeds::connection);
  conn.query_application();
  VersionInfo v = read_version_info(conn);
  const uint8_t code = read_eeprom_byte(kErrorCodeAddress, conn);
  // The comma operator prints the object first and then makes kOk the value returned.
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
  // Binds the driver without opening a unit, so the list can be made before one is chosen.
  Connection& conn = bind_driver(options);
  uint32_t count = 0;
  if (!conn.count_devices(count)) unit_failed(kFindFailedMessage);
  // The warning goes to stderr and so cannot break the JSON on stdout.
  if (count > kMaxDevices)
    std::fprintf(stderr,
                 "vantrelctl: the driver reports %lu devices; only the first %lu are listed\n",
                 static_cast<unsigned long>(count), static_cast<unsigned long>(kMaxDevices));
  JsonWriter json;
  if (options.json) json.begin_object().key("devices").begin_array();
  // Numbers start at 0, and searched_devices sets how many are listed. With no devices the text
  // output is empty, the JSON holds an empty array, and the status is still kOk.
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
  // The count is tested first, so args[0] exists when it is parsed. The range up to 2047 also
  // means that the cast to int16_t below loses nothing.
  if (options.args.size() != 1 || !parse_eeprom_number(options.args[0], 0, 2047, address))
    return usage_error("read needs an EEPROM address 0..2047 (0x0..0x7FF)");
  Connection& conn = *open_unit(options, UnitNeeds::connection);
  // The byte is printed in decimal, however the address was typed: 0x110 reads address 272.
  std::printf("%d\n", read_eeprom_byte(static_cast<int16_t>(address), conn));
  return kOk;
}

}  // namespace vantrel::cli
