/*
 * Turns a TOML recipe into a checked list of steps and later compares a unit with what those steps
 * should have left in it. read_recipe reads and hashes the text and hands the parsed tables to
 * read_steps, which reads each step's file, loads the application's definitions and gathers faults
 * in one shared list. Step file texts stay in the Recipe, so verify_recipe compares the unit with
 * the text that was checked and does not open the file again. The definitions filled by
 * read_recipe are the ones verify_recipe needs to find the addresses of set steps. Nothing here
 * writes to the unit.
 */
#include "core/record/recipe.h"

#include <toml++/toml.h>

#include <algorithm>
#include <map>
#include <optional>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/common/text.h"
#include "core/editing/constant_lookup.h"
#include "core/editing/constant_value.h"
#include "core/record/operations.h"
#include "core/record/service_record.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/hex_file.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// The largest recipe read: a few dozen lines make one.
constexpr std::size_t kMaxRecipeSize = 1 << 20;

// read_step matches a step's key against the names recipe_step_name gives these kinds, so a new
// kind must be added here and there before a recipe can use it.
constexpr RecipeStepKind kKinds[] = {RecipeStepKind::firmware, RecipeStepKind::constants,
                                     RecipeStepKind::set, RecipeStepKind::verify};

// A fault of the recipe at `line`.
struct Fault {
  std::size_t line;
  // The message without the recipe's name and line, which read_recipe puts in front once the
  // faults are sorted.
  std::string what;
};

// Going through u8string makes the path read the bytes as UTF-8, as TOML text is, where a plain
// char string would be taken in the system's code page on Windows.
fs::path utf8_path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A step's file, read and checked as its step will use it.
bool read_step_file(const fs::path& folder, const std::string& name, RecipeStep& step,
                    std::string& error) {
  step.path = utf8_path(name);
  // A relative name counts from the recipe's folder, not the current one: "fw.hex" in jobs/a.toml
  // is jobs/fw.hex.
  if (step.path.is_relative()) step.path = folder / step.path;
  FileBytes file;
  const bool hex = step.kind == RecipeStepKind::firmware;
  // The size limit follows the kind, so step.kind must be set before this function is called.
  if (!file.read(step.path, hex ? kMaxHexFileSize : kMaxConstantsFileSize, error)) return false;
  step.file = file.text();
  if (hex) {
    const HexCheck check = check_hex_text(step.file);
    if (check.ok()) return true;
    error = display_name(step.path) + ": line " + std::to_string(check.fault_line) + ": " +
            hex_fault_text(check.fault);
    return false;
  }
  const ConstantsParse parse = parse_constants_text(step.file);
  if (parse.ok()) return true;
  error = constants_fault_message(display_name(step.path), parse);
  return false;
}

// A set step's constant and value, as `set` would take them on a unit that
// holds the constant's default.
bool check_set(Definitions& defs, const RecipeStep& step, std::string& error) {
  std::vector<std::string> nearest;
  const int index = find_constant(defs, step.words[0], nearest);
  if (index < 0) {
    error = "no constant is named \"" + utf8_to_cp1252(step.words[0]) + "\"";
    if (!nearest.empty()) error += "; the nearest: \"" + nearest[0] + "\"";
    return false;
  }
  ConstantDefinition def;
  if (!read_constant_definition(defs, index, def, error)) return false;
  const std::vector<std::string> words(step.words.begin() + 1, step.words.end());
  ConstantValue value;
  // "default" alone is accepted before parse_value sees it, whatever the constant's type, and in
  // any letter case.
  if (words.size() == 1 && cp1252_lower(words[0]) == "default") return true;
  if (!parse_value(def, words, default_value(def), value, error)) {
    error = "\"" + def.name + "\": " + error;
    return false;
  }
  if (within_limits(def, value)) return true;
  error = "\"" + def.name + "\": " + std::to_string(value.number) + " lies outside the limits " +
          format_limits(def);
  return false;
}

// One [[step]] table: exactly one of the step keys.
std::optional<Fault> read_step(const toml::table& table, const fs::path& folder, RecipeStep& step) {
  step.line = table.source().begin.line;
  // Checked before the entry is taken below: an empty table has no first entry to dereference. Two
  // keys are refused because their order would not say which runs first.
  if (table.size() != 1)
    return Fault{step.line, "a step is one of firmware, constants, set, verify; this one has " +
                                std::to_string(table.size()) + " keys"};
  const auto entry = *table.cbegin();
  const toml::key& key = entry.first;
  const toml::node& value = entry.second;
  const std::size_t line = value.source().begin.line ? value.source().begin.line : step.line;
  step.line = line;
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](RecipeStepKind k) {
    return key.str() == recipe_step_name(k);
  });
  if (kind == std::end(kKinds))
    return Fault{line, "unknown step \"" + utf8_to_cp1252(key.str()) +
                           "\"; a step is one of firmware, constants, set, verify"};
  step.kind = *kind;
  std::string error;
  switch (step.kind) {
    case RecipeStepKind::firmware:
    case RecipeStepKind::constants: {
      const auto name = value.value<std::string>();
      if (!name || name->empty()) return Fault{line, std::string(key.str()) + " needs a file name"};
      if (!read_step_file(folder, *name, step, error)) return Fault{line, error};
      return std::nullopt;
    }
    case RecipeStepKind::set: {
      const toml::array* words = value.as_array();
      if (words && words->size() >= 2) {
        for (const toml::node& word : *words) {
          const auto text = word.value<std::string>();
          // Stopping at the first word that is not a string leaves step.words shorter than the
          // array, which the size check below turns into a fault: ["A", "1", 2] gives 2 words
          // against 3.
          if (!text || !word.is_string()) break;
          step.words.push_back(*text);
        }
      }
      if (!words || step.words.size() < 2 || step.words.size() != words->size())
        return Fault{line, "set needs a list of words: a constant's name, then its value"};
      return std::nullopt;
    }
    case RecipeStepKind::verify:
      // is_boolean comes first, so the value can be dereferenced and a number such as 1 is not
      // taken for true.
      if (!value.is_boolean() || !*value.value<bool>())
        return Fault{line, "verify takes the value true"};
      return std::nullopt;
  }
  return std::nullopt;
}

// A step's file against the recipe's application, `application` the text
// its definitions give it: a HEX image by the application its header names,
// a constants file by its "Application - " line, as a load would refuse it.
std::optional<std::string> foreign_file(const RecipeStep& step, const std::string& recipe_app,
                                        const std::string& application) {
  const std::string name = display_name(step.path);
  if (step.kind == RecipeStepKind::firmware) {
    const std::optional<std::string> held = hex_application(step.file);
    if (!held)
      return name + " names no application (no header at 1000), not the recipe's " + recipe_app;
    // A HEX image is matched with the recipe's own name for the application, a constants file
    // below with the text from the definitions; the two texts may differ.
    if (same_application(*held, recipe_app)) return std::nullopt;
    return name + " holds the application " + *held + ", not the recipe's " + recipe_app;
  }
  const ConstantsParse parse = parse_constants_text(step.file);
  switch (match_file_application(parse, application)) {
    case ApplicationMatch::same:
      return std::nullopt;
    case ApplicationMatch::other:
      return name + " holds the constants of " + *file_application(parse) + ", not the recipe's " +
             recipe_app;
    case ApplicationMatch::none:
      break;
  }
  return name + " names no application (no \"Application - \" line), not the recipe's " +
         recipe_app;
}

// Every fault of the recipe, not only the first, so that one run says all
// that is to mend.
void read_steps(const toml::table& root, const fs::path& folder, const std::string& app_dir,
                Recipe& recipe, Definitions& defs, std::vector<Fault>& faults) {
  for (const auto& [key, value] : root) {
    if (key.str() != "application" && key.str() != "step")
      faults.push_back({key.source().begin.line, "unknown key \"" + utf8_to_cp1252(key.str()) +
                                                     "\"; a recipe has application "
                                                     "and its [[step]] tables"});
  }
  const toml::node_view application = root["application"];
  const auto name = application.value<std::string>();
  std::size_t application_line = 1;
  bool named = false;
  if (!name || !application.is_string()) {
    faults.push_back({application ? application.node()->source().begin.line : 1,
                      "the recipe needs application = \"NAME\", the application the units hold "
                      "after it"});
  } else {
    recipe.application = utf8_to_cp1252(*name);
    application_line = application.node()->source().begin.line;
    named = usable_app_name(recipe.application);
    if (!named)
      faults.push_back({application_line, "\"" + recipe.application + "\" names no application"});
  }
  const toml::array* steps = root["step"].as_array();
  if (!steps || steps->empty()) {
    faults.push_back({root["step"] ? root["step"].node()->source().begin.line : application_line,
                      "the recipe has no [[step]]"});
    return;
  }
  std::vector<bool> usable;  // each step read without fault
  for (const toml::node& node : *steps) {
    const toml::table* table = node.as_table();
    RecipeStep step;
    std::optional<Fault> fault;
    if (!table)
      fault = Fault{node.source().begin.line, "a step is a [[step]] table"};
    else
      fault = read_step(*table, folder, step);
    if (fault) faults.push_back(*fault);
    usable.push_back(!fault);
    // A faulty step is kept too, so that usable[i] and recipe.steps[i] speak of the same step and
    // step numbers match the recipe.
    recipe.steps.push_back(std::move(step));
  }
  // Without a usable name there are no definitions to load and nothing to match the files against.
  // The faults of the steps themselves are already gathered by now.
  if (!named) return;
  // The definitions of the application, which its set steps are checked by.
  load_definitions(app_dir, recipe.application, defs);
  // When the definitions cannot be read, set steps are left unchecked, so that this one fault does
  // not bring a false "no constant is named" for each. The files are still matched.
  const bool defined = defs.constants_enabled;
  if (!defined)
    faults.push_back({application_line, "the definitions of " + recipe.application +
                                            " cannot be read beside the program"});
  const std::string& text =
      defs.def_application.empty() ? recipe.application : defs.def_application;
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const RecipeStep& step = recipe.steps[i];
    // A step that failed has its fault already and may lack what the checks use: a set step can
    // have no words[0].
    if (!usable[i]) continue;
    std::string error;
    if (step.kind == RecipeStepKind::set && defined && !check_set(defs, step, error))
      faults.push_back({step.line, error});
    if (step.kind == RecipeStepKind::firmware || step.kind == RecipeStepKind::constants)
      if (auto foreign = foreign_file(step, recipe.application, text))
        faults.push_back({step.line, *foreign});
  }
}

}  // namespace

const char* recipe_step_name(RecipeStepKind kind) {
  switch (kind) {
    case RecipeStepKind::firmware:
      return "firmware";
    case RecipeStepKind::constants:
      return "constants";
    case RecipeStepKind::set:
      return "set";
    case RecipeStepKind::verify:
      break;
  }
  return "verify";
}

std::string recipe_row_note(const Recipe& recipe, std::size_t step) {
  // Steps are counted from 0 in the code and from 1 in the row: index 0 is written as "step 1".
  return "recipe " + recipe.name + ", SHA-256 " + recipe.sha256 + ", step " +
         std::to_string(step + 1);
}

bool read_recipe(const fs::path& path, const std::string& app_dir, Recipe& recipe,
                 Definitions& defs, std::vector<std::string>& errors) {
  // Cleared first, so nothing of an earlier recipe survives a failed read. After a fault the
  // recipe may be partly filled, and only a true result makes it fit to run.
  recipe = {};
  errors.clear();
  FileBytes file;
  std::string error;
  if (!file.read(path, kMaxRecipeSize, error)) {
    errors.push_back(error);
    return false;
  }
  recipe.name = display_name(path);
  recipe.sha256 = sha256_hex(file.text());
  std::vector<Fault> faults;
  try {
    const toml::table root = toml::parse(file.text());
    read_steps(root, path.parent_path(), app_dir, recipe, defs, faults);
  } catch (const toml::parse_error& e) {
    // A syntax error stops the parse before any step is read, so it is the only fault reported.
    faults.push_back({e.source().begin.line, utf8_to_cp1252(e.description())});
  }
  std::stable_sort(faults.begin(), faults.end(),
                   [](const Fault& a, const Fault& b) { return a.line < b.line; });
  for (const Fault& fault : faults)
    errors.push_back(recipe.name + ": line " + std::to_string(fault.line) + ": " + fault.what);
  return faults.empty();
}

namespace {

// The addresses of the constant a set step names.
std::vector<int16_t> set_addresses(const RecipeStep& step, Definitions& defs) {
  std::vector<std::string> nearest;
  const int index = find_constant(defs, step.words[0], nearest);
  ConstantDefinition def;
  std::string error;
  // A constant that cannot be found or read gives no addresses, so differences there count as
  // plain ones in verify_recipe.
  if (index < 0 || !read_constant_definition(defs, index, def, error)) return {};
  return def.addresses;
}

}  // namespace

RecipeVerification verify_recipe(const Recipe& recipe, std::size_t at, Connection& conn,
                                 int address_limit, Definitions& defs) {
  RecipeVerification verification;
  verification.unit_application = read_application_name(conn);
  verification.same_application =
      same_application(verification.unit_application, recipe.application);
  // An early return leaves the differences empty without any comparison. A caller must look at
  // same_application and constants before taking an empty list as agreement.
  if (!verification.same_application) return verification;
  // The set step that last wrote each address after the last constants step.
  std::map<long, std::size_t> set_later;
  // Only steps before `at` count, since later ones have not run when the verify step at that index
  // does.
  for (std::size_t i = 0; i < at && i < recipe.steps.size(); ++i) {
    const RecipeStep& step = recipe.steps[i];
    if (step.kind == RecipeStepKind::constants) {
      // Points into recipe.steps, so the recipe must outlive the verification and its steps must
      // not be changed meanwhile.
      verification.constants = &step;
      verification.constants_step = i;
      // A new constants step becomes the reference and earlier sets no longer explain a
      // difference. With constants, set A, constants, set B and verify as steps 0 to 4, the
      // reference is step 2 and only B's addresses are held, with step 3.
      set_later.clear();
    } else if (step.kind == RecipeStepKind::set) {
      for (const int16_t address : set_addresses(step, defs)) set_later[address] = i;
    }
  }
  if (!verification.constants) return verification;
  const ConstantsComparisonResult result = compare_constants_operation(
      conn, parse_constants_text(verification.constants->file), address_limit, defs);
  verification.compared = result.comparison.compared;
  for (const ByteDifference& d : result.comparison.differences) {
    // A difference at an address a later set step covers is listed apart with that step's index,
    // because the file's byte is no longer what the recipe leaves there.
    if (const auto set = set_later.find(d.address); set != set_later.end())
      verification.set_later.push_back({d, set->second});
    else
      verification.differences.push_back(d);
  }
  return verification;
}

}  // namespace vantrel
