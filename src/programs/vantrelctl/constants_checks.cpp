#include "programs/vantrelctl/constants_checks.h"

#include <cstdio>

#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/cli_output.h"

namespace vantrel::cli {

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

JsonWriter comparison_json(const ConstantsComparison& comparison, std::string_view note) {
  JsonWriter json;
  json.begin_object().key("differences").begin_array();
  for (const ByteDifference& d : comparison.differences) {
    json.begin_object();
    json.key("address").number(d.address);
    json.key("file").number(d.file_value);
    json.key("unit").number(d.unit_value);
    json.key("name");
    d.name ? json.string(*d.name) : json.null();
    json.end_object();
  }
  json.end_array();
  json.key("compared").number(comparison.compared);
  json.key("skipped").number(comparison.skipped);
  json.key("address_limit").number(comparison.address_limit);
  json.key("note");
  note.empty() ? json.null() : json.string(note);
  return json.end_object();
}

JsonWriter error_json(std::string_view message) {
  JsonWriter json;
  json.begin_object().key("error").string(message);
  return json.end_object();
}

}  // namespace vantrel::cli
