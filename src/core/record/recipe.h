#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/definitions/const_file.h"
#include "core/transfer/constants_compare.h"

namespace vantrel {

struct Connection;

// A recipe: the steps that make a unit ready, in order, from a small TOML
// file a production line keeps beside its HEX and constants files:
//
//   application = "VTR-PUMP"   # what the units hold after the recipe
//
//   [[step]]
//   firmware = "VTR-PUMP.hex"  # load this HEX image
//   [[step]]
//   constants = "VTR-PUMP.cst" # load this constants file
//   [[step]]
//   set = ["Nachlauf", "12"]   # a constant's name, then its value's words
//   [[step]]
//   verify = true              # read back what the steps wrote
//
// File names are taken from the recipe's folder unless absolute.

enum class RecipeStepKind { firmware, constants, set, verify };

struct RecipeStep {
  RecipeStepKind kind = RecipeStepKind::verify;
  std::size_t line = 0;            // where the recipe gives it
  std::filesystem::path path;      // firmware, constants: the file
  std::string file;                // its bytes as read when the recipe was checked
  std::vector<std::string> words;  // set: the constant's name, the value's words (UTF-8)
};

struct Recipe {
  std::string name;         // the recipe's file name, as logs show it
  std::string sha256;       // of its bytes
  std::string application;  // the application the units hold after the recipe
  std::vector<RecipeStep> steps;
};

// "firmware", "constants", "set", "verify": the step's key in the recipe.
const char* recipe_step_name(RecipeStepKind kind);

// What each row of a recipe's steps says of it: "recipe NAME, SHA-256 HEX,
// step N".
std::string recipe_row_note(const Recipe& recipe, std::size_t step);

// Reads the recipe at `path` and every file its steps name, and checks each
// as its step will use it before any unit is touched: the recipe's form (a
// fault names its line), a HEX image as a firmware load checks it, a
// constants file as a load reads it, each against the recipe's application
// (the application the image's header names, the constants file's
// "Application - " line), a set's constant and value against the
// definitions of the recipe's application, read from `app_dir` into `defs`.
// False with `errors`, every fault found ("NAME: line N: what is wrong"), in
// the recipe's order.
bool read_recipe(const std::filesystem::path& path, const std::string& app_dir, Recipe& recipe,
                 Definitions& defs, std::vector<std::string>& errors);

// What the verify step at `at` finds on the unit: whether it holds the
// recipe's application and, when a constants step came before, the unit's
// bytes at the addresses of the last such file compared with the file's.
// A byte a later set step wrote differs for that reason (each set read its
// own bytes back already) and is kept apart from those that differ for none.
struct RecipeSetByte {
  ByteDifference difference;
  std::size_t step = 0;  // the set step that wrote it (its index)
};
struct RecipeVerification {
  std::string unit_application;             // as the unit names it
  bool same_application = false;            // the recipe's application (the file isn't read if not)
  const RecipeStep* constants = nullptr;    // the last constants step before `at`, if any
  std::size_t constants_step = 0;           // its index
  std::vector<ByteDifference> differences;  // those no later set step explains
  std::vector<RecipeSetByte> set_later;     // those a later set step wrote
  int compared = 0;                         // the bytes of that file compared with the unit
  bool ok() const { return same_application && differences.empty(); }
};
RecipeVerification verify_recipe(const Recipe& recipe, std::size_t at, Connection& conn,
                                 int address_limit, Definitions& defs);

}  // namespace vantrel
