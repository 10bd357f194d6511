/*
 * Compares a parsed constants file with a unit's EEPROM and works out which of the file's bytes a
 * load is to write. compare_constants reads the unit's byte for the file's byte entries up to an
 * address limit and lists those that differ; differences_by_constant then gathers them under the
 * constants that hold them. A ConstantSelection, built from typed names or from chosen
 * differences, decides which bytes selected_bytes keeps and which constants constants_left_out
 * reports. The remaining functions match the file's application with the unit's and put results
 * into words.
 */
#include "core/transfer/constants_compare.h"

#include <algorithm>
#include <cstdio>

#include "core/comm/commands.h"
#include "core/common/text.h"
#include "core/editing/constant_lookup.h"
#include "core/editing/constant_value.h"
#include "core/editing/editor_blocks.h"
#include "core/editing/editor_kinds.h"

namespace vantrel {
namespace {

// "1 byte", "2 bytes".
std::string count_of_bytes(long count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

// Maps an address to the name of the function whose blocks hold it. Where two functions share an
// address, the earlier one in the definitions names it, because emplace leaves an existing entry
// alone.
std::map<long, std::string> constant_names(Definitions& defs) {
  std::map<long, std::string> names;
  for (int i = 0; i < defs.function_count; ++i) {
    const EditorKindInfo* kind = find_editor_kind(defs.function_types[static_cast<std::size_t>(i)]);
    FunctionBlock block;
    std::string error;
    // The test for a null kind must stay first, as the call after it reads kind->shape. A function
    // of unknown kind or with unreadable blocks is passed over, and its addresses get no name from
    // it.
    if (!kind ||
        !read_function_block(defs, i, kind->shape.values, kind->shape.data_lines, block, error))
      continue;
    for (int16_t address : block.addresses)
      names.emplace(address, defs.function_names[static_cast<std::size_t>(i)]);
  }
  return names;
}

// Entries are taken in file order and one by one: an address listed twice is read, counted and
// perhaps reported twice. Entries that are not bytes count neither as compared nor as skipped.
ConstantsComparison compare_constants(const ConstantsParse& parse, long address_limit,
                                      Definitions& defs, const EepromReader& read,
                                      const DifferenceFound& found) {
  ConstantsComparison result;
  result.address_limit = address_limit;
  const std::map<long, std::string> names = constant_names(defs);
  for (const ConstantsEntry& e : parse.entries) {
    if (e.kind != ConstantsEntry::Kind::byte) continue;
    // The limit itself is still compared. The test stands before the read, so an address above it
    // costs no exchange.
    if (e.address > address_limit) {
      ++result.skipped;
      continue;
    }
    const uint8_t unit = read(static_cast<int16_t>(e.address));
    ++result.compared;
    if (unit == e.value) continue;
    ByteDifference difference{e.address, e.value, unit, {}};
    if (auto name = names.find(e.address); name != names.end()) difference.name = name->second;
    // Called while the later bytes are still to be read, so a caller can show differences as they
    // come. It must stay ahead of the push_back, which moves the difference's contents away.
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

namespace {

// Every constant whose blocks can be read, in the definitions' order.
std::vector<ConstantDefinition> readable_constants(Definitions& defs) {
  std::vector<ConstantDefinition> found;
  for (int i = 0; i < defs.function_count; ++i) {
    ConstantDefinition def;
    std::string error;
    // The reason for a failure is dropped here; select_constants reads the definition again when
    // such a constant is asked for by name, and reports it then.
    if (read_constant_definition(defs, i, def, error)) found.push_back(std::move(def));
  }
  return found;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

// The comparison must have been made from this same parse, since the unit's bytes are inferred
// from the two together. An address the file holds but no difference names is one where the unit
// matched the file.
DifferencesByConstant differences_by_constant(const ConstantsParse& parse,
                                              const ConstantsComparison& comparison,
                                              Definitions& defs) {
  // What a load leaves at each address, and what differs there.
  std::map<long, uint8_t> file;
  // A later entry overwrites an earlier one for the same address, as in a load. If the file gives
  // 05 and then 07 and the unit holds 07, the comparison lists a difference for 05, but the loop
  // below drops it because the file's last value is 07.
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::byte && e.address <= comparison.address_limit)
      file[e.address] = e.value;
  std::map<long, ByteDifference> differing;
  for (const ByteDifference& d : comparison.differences)
    if (file[d.address] == d.file_value) differing[d.address] = d;

  DifferencesByConstant result;
  std::set<long> held;
  std::vector<ConstantDefinition> defs_read = readable_constants(defs);
  // Orders constants by their lowest address; those with the same lowest address keep the
  // definitions' order.
  std::stable_sort(defs_read.begin(), defs_read.end(), [](const auto& a, const auto& b) {
    return *std::min_element(a.addresses.begin(), a.addresses.end()) <
           *std::min_element(b.addresses.begin(), b.addresses.end());
  });
  for (const ConstantDefinition& def : defs_read) {
    ConstantDifference c;
    c.name = def.name;
    c.function = def.function;
    c.addresses = def.addresses;
    // Both lists follow def.addresses, the order format_stored_value is given them in, while
    // c.bytes is sorted by address further down. For two addresses with 12 34 in the file and only
    // the second differing as 35, they become 12 35 and 12 34, and c.bytes holds one entry.
    std::vector<uint8_t> unit_bytes, file_bytes;
    bool whole = true;
    for (int16_t address : def.addresses) {
      held.insert(address);
      const auto d = differing.find(address);
      const auto f = file.find(address);
      if (d != differing.end()) {
        c.bytes.push_back(d->second);
        unit_bytes.push_back(d->second.unit_value);
        file_bytes.push_back(d->second.file_value);
      } else if (f != file.end()) {
        unit_bytes.push_back(f->second);
        file_bytes.push_back(f->second);
      } else {
        // The file has no byte here within the limit, so the unit's byte was not read. The
        // constant still lists its differing bytes, but gets no values.
        whole = false;
      }
    }
    if (c.bytes.empty()) continue;
    std::sort(c.bytes.begin(), c.bytes.end(),
              [](const auto& a, const auto& b) { return a.address < b.address; });
    if (whole) {
      c.unit_value = format_stored_value(def, unit_bytes);
      c.file_value = format_stored_value(def, file_bytes);
      c.unit_bytes = std::move(unit_bytes);
      c.file_bytes = std::move(file_bytes);
    }
    result.constants.push_back(std::move(c));
  }
  for (const ByteDifference& d : comparison.differences) {
    const auto last = differing.find(d.address);
    // The insert into held lets a repeated address through once. The test of last leaves out
    // addresses whose differences were all dropped above.
    if (!held.contains(d.address) && last != differing.end() && held.insert(d.address).second)
      result.outside.push_back(last->second);
  }
  return result;
}

// Names are looked up in turn and the first that fails ends the call, so after false the selection
// holds only the names before it. No names at all succeeds, with every readable constant listed
// and none chosen.
bool select_constants(Definitions& defs, const std::vector<std::string>& names, bool except,
                      ConstantSelection& selection, std::string& error) {
  selection = ConstantSelection();
  selection.except = except;
  for (ConstantDefinition& def : readable_constants(defs))
    selection.constants.emplace_back(std::move(def.name), std::move(def.addresses));
  for (const std::string& name : names) {
    std::vector<std::string> nearest;
    const int index = find_constant(defs, name, nearest);
    if (index < 0) {
      std::string list;
      for (const std::string& n : nearest) list += (list.empty() ? "" : ", ") + quoted(n);
      const std::string typed = utf8_to_cp1252(name);
      // When the nearest name equals the typed one apart from case, the name does exist but is
      // ambiguous, and the list shows the candidates. Otherwise the list is only a suggestion.
      const bool several = !nearest.empty() && cp1252_lower(nearest[0]) == cp1252_lower(typed);
      error = several ? quoted(typed) + " names more than one constant: " + list
                      : "no constant is named " + quoted(typed) +
                            (list.empty() ? "" : "; the nearest: " + list);
      return false;
    }
    ConstantDefinition def;
    if (!read_constant_definition(defs, index, def, error)) {
      error = block_failed_message(def.name, error);
      return false;
    }
    // A name typed twice, or in two spellings of case, is listed once. The addresses are a set and
    // need no such test.
    if (std::find(selection.names.begin(), selection.names.end(), def.name) ==
        selection.names.end())
      selection.names.push_back(def.name);
    selection.addresses.insert(def.addresses.begin(), def.addresses.end());
  }
  return true;
}

ConstantSelection select_differences(Definitions& defs,
                                     const std::vector<ConstantDifference>& chosen) {
  ConstantSelection selection;
  std::string unused;
  select_constants(defs, {}, false, selection, unused);  // every constant, none chosen
  for (const ConstantDifference& c : chosen) {
    if (std::find(selection.names.begin(), selection.names.end(), c.name) == selection.names.end())
      selection.names.push_back(c.name);
    // All the constant's addresses are taken, not only those that differ, so it is selected as a
    // whole.
    selection.addresses.insert(c.addresses.begin(), c.addresses.end());
  }
  return selection;
}

// Drops the bytes the selection does not write and brings each constant's bytes together. With one
// constant at 10 and 30 and another at 20, bytes in the order 10, 20, 30 get the keys (10,10),
// (20,20), (10,30) and come out as 10, 30, 20. Entries of other kinds keep their order and are
// never dropped.
ConstantsParse selected_bytes(const ConstantsParse& parse, const ConstantSelection& selection) {
  // Where each byte goes: the first address of its constant, then its own.
  std::map<long, long> group;
  for (const auto& [name, addresses] : selection.constants) {
    // min_element of an empty list gives its end, which must not be dereferenced.
    if (addresses.empty()) continue;
    const long first = *std::min_element(addresses.begin(), addresses.end());
    for (int16_t address : addresses) group.emplace(address, first);
  }
  const auto key = [&group](const ConstantsEntry& e) {
    // A byte that no listed constant holds forms a group of its own, placed by its address.
    const auto g = group.find(e.address);
    return std::pair(g == group.end() ? e.address : g->second, e.address);
  };
  ConstantsParse selected = parse;
  std::erase_if(selected.entries, [&selection](const ConstantsEntry& e) {
    return e.kind == ConstantsEntry::Kind::byte && !selection.writes(e.address);
  });
  // The bytes take the places the bytes held, in the new order.
  std::vector<ConstantsEntry> bytes;
  for (const ConstantsEntry& e : selected.entries)
    if (e.kind == ConstantsEntry::Kind::byte) bytes.push_back(e);
  // Stable, because two entries for one address have equal keys and must keep their order for the
  // later value to stay last.
  std::stable_sort(
      bytes.begin(), bytes.end(),
      [&key](const ConstantsEntry& a, const ConstantsEntry& b) { return key(a) < key(b); });
  auto next = bytes.begin();
  // The bytes were copied from these same entries, so there is one for each place and next cannot
  // run past the end.
  for (ConstantsEntry& e : selected.entries)
    if (e.kind == ConstantsEntry::Kind::byte) e = *next++;
  return selected;
}

// A constant is named as soon as one of its bytes in the file is not written. Through outside the
// caller gets the number of left-out addresses that no listed constant holds, each counted once
// however often the file repeats it.
std::vector<std::string> constants_left_out(const ConstantsParse& parse,
                                            const ConstantSelection& selection, int& outside) {
  std::set<long> left_out;
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::byte && !selection.writes(e.address))
      left_out.insert(e.address);
  std::vector<std::string> names;
  std::set<long> held;
  for (const auto& [name, addresses] : selection.constants) {
    bool named = false;
    // The loop goes on after a hit, since held needs every address for the count below.
    for (int16_t address : addresses) {
      held.insert(address);
      named = named || left_out.contains(address);
    }
    if (named) names.push_back(name);
  }
  outside = static_cast<int>(
      std::count_if(left_out.begin(), left_out.end(), [&](long a) { return !held.contains(a); }));
  return names;
}

// The first line with the prefix decides; the rest of it is returned untrimmed, and
// same_application does the trimming.
std::optional<std::string> file_application(const ConstantsParse& parse) {
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::text && e.text.starts_with(kApplicationLinePrefix))
      return std::string(e.text.substr(kApplicationLinePrefix.size()));
  return std::nullopt;
}

ApplicationMatch match_file_application(const ConstantsParse& parse, std::string_view application) {
  const std::optional<std::string> named = file_application(parse);
  if (!named) return ApplicationMatch::none;
  return same_application(*named, application) ? ApplicationMatch::same : ApplicationMatch::other;
}

bool same_application(std::string_view a, std::string_view b) {
  return cp1252_lower(trimmed(a)) == cp1252_lower(trimmed(b));
}

std::string difference_line(const ByteDifference& difference, std::string_view other) {
  // The decimal address beside the hexadecimal one: read and write take
  // either, and "0100" alone reads as one hundred to most people.
  char line[96];
  // The precision is needed because a string_view need not end in a NUL; it also cuts the label to
  // 16 characters. The constant's name is added outside the fixed buffer, so its length does not
  // matter.
  std::snprintf(line, sizeof line, "%s (%ld)  file %02X  %.*s %02X",
                address_text(difference.address).c_str(), difference.address, difference.file_value,
                static_cast<int>(std::min<std::size_t>(other.size(), 16)), other.data(),
                difference.unit_value);
  return difference.name ? std::string(line) + "  " + *difference.name : std::string(line);
}

// The compared count includes the bytes that differ. Bytes above the limit get a line only when
// there were some.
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
      // The name can be dereferenced here: the result is other only when the file names an
      // application.
      return "The file holds the constants of application " + *file_application(parse) + "; " +
             unit;
    case ApplicationMatch::none:
      return "The file names no application, so it is not a constants file of this tool; " + unit;
  }
  return {};
}

}  // namespace vantrel
