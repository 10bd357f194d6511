/*
 * Carries out a recipe on one unit, or only reads and checks it without a unit. The recipe is read
 * in full before the unit is opened; then run_step picks the operation for each step by its kind,
 * and the first status other than kOk ends the run and is its exit status. The steps share one
 * connection, one Net and the program-wide definitions(). A completed firmware step reads those
 * definitions again, so the order of the steps decides which ones a later constants or set step
 * works with.
 */
#include "programs/vantrelctl/provision.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/common/app_paths.h"
#include "core/common/hex.h"
#include "core/common/text.h"
#include "core/editing/constant_bytes.h"
#include "core/program/program.h"
#include "core/record/operations.h"
#include "core/record/recipe.h"
#include "core/transfer/constants_compare.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/constant_commands.h"
#include "programs/vantrelctl/constants_checks.h"
#include "programs/vantrelctl/json_output.h"
#include "programs/vantrelctl/record_commands.h"

namespace vantrel::cli {
namespace {

// Prints each error found, not just the first. A missing argument and a bad recipe both give
// false, which the callers turn into kUsageError.
bool read_checked_recipe(const Options& options, Recipe& recipe, Definitions& defs) {
  std::filesystem::path path;
  if (!one_file(options, path)) {
    usage_error("provision needs one recipe file");
    return false;
  }
  std::vector<std::string> errors;
  if (read_recipe(path, program_dir(), recipe, defs, errors)) return true;
  for (const std::string& error : errors) message_to_stderr("vantrelctl: " + error);
  return false;
}

// verify: what the unit holds against the recipe, said line by line.
int verify(const Recipe& recipe, std::size_t at, Connection& conn) {
  const RecipeVerification found =
      verify_recipe(recipe, at, conn, constants_address_limit(program()), definitions());
  // The application is compared first: with another one on the unit, no byte differences are
  // printed.
  if (!found.same_application) {
    print_text(stdout, "Verify: the unit holds " + found.unit_application + ", not " +
                           recipe.application + "\n");
    return kFailed;
  }
  // With no constants to compare, the matching application alone is success.
  if (!found.constants) {
    print_text(stdout, "Verify: the unit holds " + recipe.application + "\n");
    return kOk;
  }
  // Leaves the line end off, so that the loop over set_later can add which step set the byte.
  const auto byte_line = [](const ByteDifference& d) {
    return "Verify: " + address_text(d.address) + (d.name ? " " + *d.name : "") +
           ": the unit holds " + byte_to_hex(d.unit_value) + ", the file " +
           byte_to_hex(d.file_value);
  };
  for (const ByteDifference& d : found.differences) print_text(stdout, byte_line(d) + "\n");
  // The bytes a later set step wrote differ from the file for that reason.
  std::vector<std::size_t> set_steps;
  for (const RecipeSetByte& b : found.set_later) {
    print_text(stdout,
               byte_line(b.difference) + ", as step " + std::to_string(b.step + 1) + " set it\n");
    // Each step is kept once, in the order first met, however many bytes it set.
    if (std::find(set_steps.begin(), set_steps.end(), b.step) == set_steps.end())
      set_steps.push_back(b.step);
  }
  const std::size_t differ = found.differences.size() + found.set_later.size();
  std::string summary = "Verify: the unit holds " + recipe.application +
                        "; its bytes compared with " + display_name(found.constants->path) +
                        " (step " + std::to_string(found.constants_step + 1) +
                        "): " + std::to_string(differ) + " of " + std::to_string(found.compared) +
                        (differ == 1 ? " differs" : " differ");
  // With 1 plain difference and 2 bytes set by step 4, out of 512 compared, the line ends "3 of
  // 512 differ, 2 of them set by step 4"; without the plain one it ends "2 of 512 differ, set by
  // step 4".
  if (!set_steps.empty()) {
    summary += found.differences.empty()
                   ? ", set by "
                   : ", " + std::to_string(found.set_later.size()) + " of them set by ";
    summary += set_steps.size() == 1 ? "step " : "steps ";
    for (std::size_t i = 0; i < set_steps.size(); ++i)
      summary += (i ? ", " : "") + std::to_string(set_steps[i] + 1);
  }
  print_text(stdout, summary + "\n");
  return found.ok() ? kOk : kFailed;
}

// Takes the whole recipe and an index from 0, not just the step, because verify needs both.
int run_step(const Recipe& recipe, std::size_t at, Connection& conn, Net& net) {
  const RecipeStep& step = recipe.steps[at];
  StdoutLog log;
  switch (step.kind) {
    case RecipeStepKind::firmware: {
      const FirmwareLoadResult result =
          load_firmware_operation({conn, net.net, log}, display_name(step.path), step.file);
      show_net_failures(result.net);
      if (!result.load.complete()) return kFailed;
      // As the window program does after a load: the new application's
      // definitions.
      read_unit_definitions(conn, program(), definitions());
      return kOk;
    }
    case RecipeStepKind::constants: {
      if (!definitions().constants_enabled) {
        message_to_stderr("vantrelctl: the unit's definitions cannot be used; nothing loaded");
        return kFailed;
      }
      ConstantsLoadRequest request;
      // Worked out at this step, not once for the run, since an earlier firmware step may have
      // changed the definitions.
      request.area = constants_area(definitions());
      request.address_limit = constants_address_limit(program());
      request.foreign_file = refuse_foreign_file;
      const ConstantsLoadResult result = load_constants_operation(
          {conn, net.net, log}, display_name(step.path), step.file, request);
      show_net_failures(result.net);
      return result.ok() ? kOk : kFailed;
    }
    case RecipeStepKind::set: {
      // The unit is open already: its bytes, written through the net.
      std::unique_ptr<UnitBytes> unit;
      return cmd_set(step.words, [&](ConstantBytes*& bytes) {
        if (!definitions().constants_enabled) {
          message_to_stderr("vantrelctl: the unit's definitions cannot be used; nothing written");
          return kFailed;
        }
        // cmd_set gets a bare pointer; unit is declared outside the lambda so that the object
        // lives until cmd_set returns.
        unit = std::make_unique<UnitBytes>(conn, operation_byte_writer(net.net, show_net_failures));
        bytes = unit.get();
        return kOk;
      });
    }
    case RecipeStepKind::verify:
      break;
  }
  return verify(recipe, at, conn);
}

}  // namespace

int check_recipe(const Options& options) {
  Recipe recipe;
  Definitions defs;
  return read_checked_recipe(options, recipe, defs) ? -1 : kUsageError;
}

int cmd_provision(const Options& options) {
  Recipe recipe;
  Definitions checked;
  if (!read_checked_recipe(options, recipe, checked)) return kUsageError;
  Connection& conn = *open_unit(options, UnitNeeds::connection);
  // Unusable definitions do not end the run: constants and set steps then refuse, while a firmware
  // step can still load.
  if (read_unit_definitions(conn, program(), definitions()) == UnitDefinitions::unusable)
    definitions().constants_enabled = false;
  // One Net for the whole run: its destructor, which may push the record, runs once, also after a
  // failed step.
  Net net(options);
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const RecipeStep& step = recipe.steps[i];
    const std::string name = recipe_step_name(step.kind);
    JsonWriter begins(true);
    begins.begin_object().key("event").string("step-begins").key("step").string(name);
    print_event(begins.key("line").number(static_cast<long long>(step.line)).end_object().take());
    std::string what = name;
    if (!step.path.empty()) what += " " + display_name(step.path);
    // Converted for display only; cmd_set gets the words as they stand in the recipe.
    for (const std::string& word : step.words) what += " " + utf8_to_cp1252(word);
    print_text(stdout, "Step " + std::to_string(i + 1) + " of " +
                           std::to_string(recipe.steps.size()) + ": " + what + "\n");
    // Output to a pipe is buffered, so without this the heading could wait until well into a long
    // step.
    std::fflush(stdout);
    // Set before each step, as the shared net would otherwise keep the note of the step before.
    net.net.row_note = recipe_row_note(recipe, i);
    const int status = run_step(recipe, i, conn, net);
    // Sent before the status is tested, so that a failed step has its end event too.
    JsonWriter ends(true);
    ends.begin_object().key("event").string("step-ends").key("step").string(name);
    print_event(ends.key("status").number(status).end_object().take());
    if (status != kOk) return status;
  }
  return kOk;
}

}  // namespace vantrel::cli
