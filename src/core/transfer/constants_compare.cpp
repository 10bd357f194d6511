#include "core/transfer/constants_compare.h"

#include <cstdio>

#include "core/comm/commands.h"
#include "core/common/text.h"
#include "core/editing/editor_blocks.h"
#include "core/editing/editor_kinds.h"

namespace vantrel {
namespace {

// Without blanks and tabs at either end.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "1 byte", "2 bytes".
std::string count_of_bytes(long count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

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

ConstantsComparison compare_constants(const ConstantsParse& parse, long address_limit,
                                      Definitions& defs, const EepromReader& read,
                                      const DifferenceFound& found) {
  ConstantsComparison result;
  result.address_limit = address_limit;
  const std::map<long, std::string> names = constant_names(defs);
  for (const ConstantsEntry& e : parse.entries) {
    if (e.kind != ConstantsEntry::Kind::byte) continue;
    if (e.address > address_limit) {
      ++result.skipped;
      continue;
    }
    const uint8_t unit = read(static_cast<int16_t>(e.address));
    ++result.compared;
    if (unit == e.value) continue;
    ByteDifference difference{e.address, e.value, unit, {}};
    if (auto name = names.find(e.address); name != names.end()) difference.name = name->second;
    if (found) found(difference);
    result.differences.push_back(std::move(difference));
  }
  return result;
}

ConstantsComparison compare_constants(const ConstantsParse& parse, long address_limit,
                                      Definitions& defs, Connection& conn,
                                      const DifferenceFound& found) {
  const EepromReader read = [&conn](int16_t address) { return read_eeprom_byte(address, conn); };
  return compare_constants(parse, address_limit, defs, read, found);
}

std::optional<std::string> file_application(const ConstantsParse& parse) {
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::text && e.text.starts_with(kApplicationLinePrefix))
      return std::string(e.text.substr(kApplicationLinePrefix.size()));
  return std::nullopt;
}

ApplicationMatch match_file_application(const ConstantsParse& parse, std::string_view application) {
  const std::optional<std::string> named = file_application(parse);
  if (!named) return ApplicationMatch::none;
  return cp1252_lower(trimmed(*named)) == cp1252_lower(trimmed(application))
             ? ApplicationMatch::same
             : ApplicationMatch::other;
}

std::string difference_line(const ByteDifference& difference) {
  // The decimal address beside the hexadecimal one: read and write take
  // either, and "0100" alone reads as one hundred to most people.
  char line[80];
  std::snprintf(line, sizeof line, "%s (%ld)  file %02X  unit %02X",
                address_text(difference.address).c_str(), difference.address, difference.file_value,
                difference.unit_value);
  return difference.name ? std::string(line) + "  " + *difference.name : std::string(line);
}

std::string comparison_summary(const ConstantsComparison& comparison) {
  const long differences = static_cast<long>(comparison.differences.size());
  std::string text = count_of_bytes(differences) + (differences == 1 ? " differs\n" : " differ\n");
  text += count_of_bytes(comparison.compared) + " compared\n";
  if (comparison.skipped)
    text += count_of_bytes(comparison.skipped) + " above address " +
            std::to_string(comparison.address_limit) + " not compared\n";
  return text;
}

std::string other_application_message(const ConstantsParse& parse, std::string_view application) {
  const std::string unit = "the unit holds " + std::string(application) + ".";
  switch (match_file_application(parse, application)) {
    case ApplicationMatch::same:
      break;
    case ApplicationMatch::other:
      return "The file holds the constants of application " + *file_application(parse) + "; " +
             unit;
    case ApplicationMatch::none:
      return "The file names no application, so it is not a constants file of this tool; " + unit;
  }
  return {};
}

}  // namespace vantrel
