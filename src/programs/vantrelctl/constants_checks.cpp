/*
 * Puts the outcome of comparing a constants file with a unit, or with a second file, into JSON or
 * into lines to read. Both forms take the flat list of differing bytes and the same differences
 * grouped by constant, so a caller must build the grouping from the very comparison it passes
 * along. The JSON builders hand back the writer without printing it, while the refusal and the
 * text form print for themselves.
 */
#include "programs/vantrelctl/constants_checks.h"

#include <cstdio>

#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/cli_output.h"

namespace vantrel::cli {

// The result always holds a message: the caller has already found the file foreign, and this only
// words the refusal. Any match but `other` is worded as a file that names no application. The
// printed line starts with the program's name, the returned text does not, so it can go into
// error_json as it is.
std::optional<std::string> refuse_foreign_file(const ForeignConstantsFile& file) {
  std::string message(file.name);
  if (file.match == ApplicationMatch::other)
    message += " was saved from the application " + file_application(file.parse).value_or("") +
               ", the unit holds " + std::string(file.unit_application);
  else
    message += " names no application, so it is not a constants file of this tool";
  message += "; nothing was written (--any-application uses it all the same)";
  message_to_stderr("vantrelctl: " + message);
  return message;
}

JsonWriter comparison_json(const ConstantsComparison& comparison,
                           const DifferencesByConstant& by_constant, std::string_view note,
                           std::string_view other,
                           const std::pair<std::vector<long>, std::vector<long>>* only_in) {
  JsonWriter json;
  json.begin_object().key("differences").begin_array();
  for (const ByteDifference& d : comparison.differences) {
    json.begin_object();
    json.key("address").number(d.address);
    json.key("file").number(d.file_value);
    json.key(other).number(d.unit_value);
    json.key("name");
    // Exactly one value has to follow the key, so a byte without a name gets an explicit null.
    d.name ? json.string(*d.name) : json.null();
    json.end_object();
  }
  json.end_array();
  // The same differences by constant; a value null when the file does not
  // hold every byte of it.
  json.key("constants").begin_array();
  for (const ConstantDifference& c : by_constant.constants) {
    json.begin_object().key("name").string(c.name);
    json.key(other);
    c.unit_value.empty() ? json.null() : json.string(c.unit_value);
    json.key("file");
    c.file_value.empty() ? json.null() : json.string(c.file_value);
    json.key("addresses").begin_array();
    for (const ByteDifference& d : c.bytes) json.number(d.address);
    json.end_array().end_object();
  }
  json.end_array().key("outside").begin_array();
  for (const ByteDifference& d : by_constant.outside) json.number(d.address);
  json.end_array();
  // With no second file both keys are left out, which differs from the empty arrays written when
  // two files hold the same addresses.
  if (only_in) {
    for (const auto& [key, addresses] : {std::pair("only_in_file", &only_in->first),
                                         std::pair("only_in_against", &only_in->second)}) {
      json.key(key).begin_array();
      for (long a : *addresses) json.number(a);
      json.end_array();
    }
  }
  json.key("compared").number(comparison.compared);
  json.key("skipped").number(comparison.skipped);
  json.key("address_limit").number(comparison.address_limit);
  json.key("note");
  note.empty() ? json.null() : json.string(note);
  return json.end_object();
}

void print_by_constant(const ConstantsComparison& comparison,
                       const DifferencesByConstant& by_constant, std::string_view other) {
  // Each byte under its constant without the name it already stands under.
  const auto byte_line = [other](ByteDifference d) {
    // `d` is the lambda's own copy, so dropping the name here leaves the comparison as it was.
    d.name.reset();
    print_text(stdout, "  " + difference_line(d, other) + "\n");
  };
  for (const ConstantDifference& c : by_constant.constants) {
    // An empty unit_value stands for a constant the file holds in part: no whole value can be set
    // against another, and the byte lines below carry the detail.
    print_text(stdout, c.name + ": " +
                           (c.unit_value.empty() ? "the file holds only some of its bytes"
                                                 : std::string(other) + " " + c.unit_value +
                                                       ", file " + c.file_value) +
                           "\n");
    for (const ByteDifference& d : c.bytes) byte_line(d);
  }
  if (!by_constant.outside.empty()) std::fputs("Outside any constant:\n", stdout);
  for (const ByteDifference& d : by_constant.outside) byte_line(d);
  std::fputs(comparison_summary(comparison).c_str(), stdout);
}

JsonWriter error_json(std::string_view message) {
  JsonWriter json;
  json.begin_object().key("error").string(message);
  return json.end_object();
}

}  // namespace vantrel::cli
