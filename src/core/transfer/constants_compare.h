#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comm/connection.h"
#include "core/definitions/const_file.h"
#include "core/transfer/constants_file.h"

namespace vantrel {

// A constants file held against the unit's EEPROM, writing nothing: the
// bytes that differ, each with the constant the definitions place there.

struct ByteDifference {
  long address = 0;
  uint8_t file_value = 0;
  uint8_t unit_value = 0;
  std::optional<std::string> name;  // the constant at this address, if any
};

struct ConstantsComparison {
  std::vector<ByteDifference> differences;
  int compared = 0;        // bytes read from the unit
  int skipped = 0;         // bytes above the address limit, not read
  long address_limit = 0;  // the limit the comparison used
};

// Reads one EEPROM byte from the unit.
using EepromReader = std::function<uint8_t(int16_t address)>;
// Told of each difference as soon as it is found.
using DifferenceFound = std::function<void(const ByteDifference&)>;

// The names of the constants the definitions place at each address; a
// constant whose blocks cannot be read names no address.
std::map<long, std::string> constant_names(Definitions& defs);

// Reads every data byte of `parse` (a constants file read without fault) at
// or below `address_limit` from the unit and lists those that differ, in
// file order. A byte the file holds twice is compared twice.
ConstantsComparison compare_constants(const ConstantsParse& parse, long address_limit,
                                      Definitions& defs, const EepromReader& read,
                                      const DifferenceFound& found = {});
ConstantsComparison compare_constants(const ConstantsParse& parse, long address_limit,
                                      Definitions& defs, Connection& conn,
                                      const DifferenceFound& found = {});

// The application the file's "Application - " line names (the first such
// line), as the file spells it; none when the file has no such line.
std::optional<std::string> file_application(const ConstantsParse& parse);

// How a file's "Application - " line stands to `application`, the text the
// definitions of the unit's application give (`def_application`, the text
// every save writes): blanks and tabs at either end and letter case aside.
enum class ApplicationMatch {
  same,
  other,
  none,  // no "Application - " line: not a constants file of this tool
};
ApplicationMatch match_file_application(const ConstantsParse& parse, std::string_view application);
// Whether two texts name the same application: blanks and tabs at either end
// and letter case aside, as every file's application is matched to a unit's.
bool same_application(std::string_view a, std::string_view b);
// A note for a file that names another application, or none: "The file
// holds the constants of application X; the unit holds Y." or "The file
// names no application, so it is not a constants file of this tool; the
// unit holds Y."; empty for a file of `application`.
std::string other_application_message(const ConstantsParse& parse, std::string_view application);

// The differences by constant: each constant of the definitions with a byte
// that differs, its bytes together in address order, and after them the
// bytes no constant holds.
struct ConstantDifference {
  std::string name;
  int function = -1;                  // its place in the definitions
  std::vector<int16_t> addresses;     // all of its bytes, as the definitions give them
  std::vector<ByteDifference> bytes;  // those that differ, in address order
  // Its value as get prints it, the unit's and the file's, and the bytes
  // they are of (one per address); empty when the file does not hold every
  // byte of it.
  std::string unit_value;
  std::string file_value;
  std::vector<uint8_t> unit_bytes;
  std::vector<uint8_t> file_bytes;
};
struct DifferencesByConstant {
  std::vector<ConstantDifference> constants;  // in the order of their first address
  std::vector<ByteDifference> outside;        // in file order, each once
};
// `comparison` is of `parse`; a byte the file holds twice counts as its last
// value, what a load leaves in the unit.
DifferencesByConstant differences_by_constant(const ConstantsParse& parse,
                                              const ConstantsComparison& comparison,
                                              Definitions& defs);

// The constants a load writes, named by the user: only these, or all but
// these. The bytes no constant holds go with "all but".
struct ConstantSelection {
  bool except = false;
  std::vector<std::string> names;  // as the definitions give them, in the order named
  std::set<long> addresses;        // the bytes of the constants named
  // Every constant of the definitions with its bytes, to say what was left out.
  std::vector<std::pair<std::string, std::vector<int16_t>>> constants;
  bool writes(long address) const { return except != addresses.contains(address); }
};
// Looks each of `names` (UTF-8, case may differ) up in the definitions.
// False for a name no single constant answers to, or whose blocks cannot be
// read, with `error` naming it (and the nearest names).
bool select_constants(Definitions& defs, const std::vector<std::string>& names, bool except,
                      ConstantSelection& selection, std::string& error);
// Only the constants `chosen` of a comparison by constant (a review's
// checked rows); the bytes no constant holds are not among them.
ConstantSelection select_differences(Definitions& defs,
                                     const std::vector<ConstantDifference>& chosen);
// `parse` with only the data bytes `selection` writes, in the order a load
// writes them: a constant's bytes together in address order, the constants
// (and the bytes no constant holds) in the order of their first address; a
// byte the file holds twice keeps its order. Every other line stays where it
// was.
ConstantsParse selected_bytes(const ConstantsParse& parse, const ConstantSelection& selection);
// The constants with bytes in `parse` that `selection` leaves out, in the
// definitions' order; `outside` counts the bytes left out that no constant
// holds.
std::vector<std::string> constants_left_out(const ConstantsParse& parse,
                                            const ConstantSelection& selection, int& outside);

// One difference as diff-constants prints it, without the line end:
// "0101 (257)  file 00  unit 85  Pressure sensor offset": the address in
// hexadecimal, then in decimal. `other` names what the file is held
// against ("against" for a second file).
std::string difference_line(const ByteDifference& difference, std::string_view other = "unit");
// The counts as diff-constants prints them, each line ended by "\n":
// "1 byte differs", "20 bytes compared" and, when some were skipped, the
// bytes above the limit that were not compared.
std::string comparison_summary(const ConstantsComparison& comparison);

}  // namespace vantrel
