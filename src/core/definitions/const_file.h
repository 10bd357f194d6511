#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

inline constexpr int kMaxFunctions = 201;

// The definitions of the unit's application: the whole file as one text with
// a CR after every line, the header values, the function table, and the line
// cursor the editors use to re-read their own entry. Positions are 1-based
// and 16-bit, so only the first 32,766 characters can ever be parsed.
struct Definitions {
  std::string def_text;
  int16_t def_pos = 1;
  std::string def_line;
  int16_t def_len = 0;

  std::string def_application;
  std::string def_version;
  int16_t const_start = 0;
  int16_t const_size = 0;

  std::array<std::string, kMaxFunctions> function_names;
  std::array<std::string, kMaxFunctions> function_types;
  std::array<int16_t, kMaxFunctions> function_offsets{};
  int16_t function_count = 0;
  bool constants_enabled = false;
  // Set by a read that failed at a FUNCTION past the kMaxFunctions the
  // table holds, so that the message can say so.
  bool too_many_functions = false;

  // Rebuilds the state from the file at `path`. Returns false on any failure
  // (file unreadable, bad START/SIZE, a 202nd function, no END in reach);
  // constants_enabled then stays false and the tables keep what was read.
  bool load(const std::string& path);
  // The same for the file's bytes, already read.
  bool load_text(std::string_view raw);

  // Reads the line at def_pos into def_line/def_len and moves def_pos past
  // it. Sets `position` to the line's first character. False when no CR
  // follows within reach.
  bool next_def_line(int16_t& position);
  bool next_def_line() {
    int16_t ignored;
    return next_def_line(ignored);
  }
  // Advance until def_line is the keyword (the current line is tested
  // first). False when the text ends before it.
  bool skip_to(const char* keyword);
  bool skip_to_address() { return skip_to("ADDRESS"); }
  bool skip_to_default() { return skip_to("DEFAULT"); }
  bool skip_to_data() { return skip_to("DATA"); }
};

// The program-wide definitions state. Tests make their own Definitions.
Definitions& definitions();

// The message shown when the definitions cannot be used.
std::string definitions_failed_message(const std::string& app_name);
// The message shown when the file holds more functions than the table.
std::string too_many_functions_message(const std::string& app_name);

// True when the unit's application name can stand in a file name: no ".."
// and a safe_name_step (no separator, drive colon, control character or
// reserved device name).
bool usable_app_name(const std::string& app_name);

// Reads app_dir + app_name + ".def" into `defs`; on failure shows the
// message and leaves constants_enabled false. The name comes from the unit: a
// name that is not usable_app_name fails like a missing file.
void load_definitions(const std::string& app_dir, const std::string& app_name, Definitions& defs);

// One function's blocks as its editor reads them.
struct FunctionBlock {
  std::vector<int16_t> addresses;
  std::vector<uint8_t> defaults;
  std::vector<std::string> data;
};

// Reads function `index`'s ADDRESS (`values` lines), DEFAULT (`values`
// lines, each 0..255) and DATA (`data_lines` lines) blocks, each searched
// from the function's type line on (into the following functions, and past
// END, when the function lacks the block). On failure returns false and `error` says
// what is wrong, in words for the user.
bool read_function_block(Definitions& defs, int index, int values, int data_lines,
                         FunctionBlock& block, std::string& error);

}  // namespace vantrel
