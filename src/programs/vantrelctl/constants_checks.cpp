#include "programs/vantrelctl/constants_checks.h"

#include <cstdio>
#include <map>

#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/cli_output.h"

namespace vantrel::cli {

std::string other_application_refusal(const Options& options, const std::filesystem::path& path,
                                      const ConstantsParse& parse, std::string_view application) {
  // A malformed file is refused by the load itself, with its line.
  if (options.any_application || !parse.ok()) return {};
  std::string message = display_name(path);
  switch (match_file_application(parse, application)) {
    case ApplicationMatch::same:
      return {};
    case ApplicationMatch::other:
      message += " was saved from the application " + file_application(parse).value_or("") +
                 ", the unit holds " + std::string(application);
      break;
    case ApplicationMatch::none:
      message += " names no application, so it is not a constants file of this tool";
      break;
  }
  message += "; nothing was written (--any-application uses it all the same)";
  message_to_stderr("vantrelctl: " + message);
  return message;
}

LoadCheckResult verify_load(const ConstantsParse& parse, long address_limit, Definitions& defs,
                            Connection& conn, LogSink& sink) {
  // The unit keeps what was written last at an address.
  std::map<long, std::size_t> last;
  for (std::size_t i = 0; i < parse.entries.size(); ++i)
    if (parse.entries[i].kind == ConstantsEntry::Kind::byte) last[parse.entries[i].address] = i;
  ConstantsParse written;
  for (std::size_t i = 0; i < parse.entries.size(); ++i) {
    const ConstantsEntry& e = parse.entries[i];
    if (e.kind == ConstantsEntry::Kind::byte && last[e.address] == i) written.entries.push_back(e);
  }
  // Lines of the load's log: CR LF ended.
  auto log = [&sink](std::string text) {
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
      text.insert(at, 1, '\r');
    sink.update(text);
  };
  log("Reading back the bytes written...\n");
  const ConstantsComparison comparison =
      compare_constants(written, address_limit, defs, conn,
                        [&log](const ByteDifference& d) { log(difference_line(d) + "\n"); });
  const std::string summary = comparison_summary(comparison);
  log(summary);
  LoadCheckResult found;
  found.differences = static_cast<long long>(comparison.differences.size());
  // "Read back: 1 byte differs, 20 bytes compared": the summary on one line.
  found.message = "Read back: " + summary.substr(0, summary.size() - 1);
  for (std::size_t at; (at = found.message.find('\n')) != std::string::npos;)
    found.message.replace(at, 1, ", ");
  return found;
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
