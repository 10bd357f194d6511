/*
 * Turns a definitions text into a table of functions and later reads single functions' blocks out
 * of the same text. Loading rewrites the line ends, then walks the lines through the cursor
 * def_pos until END, noting where each function's type line begins. read_function_block returns to
 * that position and searches onward, so def_text must stay as it was loaded. Both share the cursor
 * and def_line, which stay wherever the last read left them.
 */
#include "core/definitions/const_file.h"

#include "core/common/file_io.h"
#include "core/common/message.h"
#include "core/common/text.h"

namespace vantrel {
namespace {

constexpr int kLastPosition = 32767;

bool read_raw(const std::string& path, std::string& raw) {
  std::string error;
  // The reader's own error text is dropped; callers learn only that the read failed.
  return read_whole_file(path, kMaxDefinitionsFileSize, raw, error);
}

// The lines of `raw`, each followed by one CR, whatever its line ends were
// (CR LF, LF or CR).
void lines_with_cr(std::string_view raw, std::string& text) {
  text.clear();
  text.reserve(raw.size() + 1);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r') {
      text += '\r';
      // Skipping the LF of a CR LF pair keeps it from counting as a second, empty line.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      text += '\r';
    } else {
      text += c;
    }
  }
  // A last line without a line end gets its CR here, since next_def_line finds a line by the CR
  // after it: "A\nB" becomes "A\rB\r".
  if (!raw.empty() && raw.back() != '\r' && raw.back() != '\n') text += '\r';
}

bool to_int16(const std::string& line, int16_t& value) {
  int v = 0;
  if (!parse_int16(line, v)) return false;
  // The cast loses nothing, as parse_int16 has already held `v` to the 16-bit range.
  value = static_cast<int16_t>(v);
  return true;
}

}  // namespace

Definitions& definitions() {
  static Definitions defs;
  return defs;
}

// Positions count from 1 and string indexes from 0. With "AB\rC\r" and def_pos 1, the CR is at
// index 2, so cr_pos is 3, def_len 2 and the next def_pos 4. On failure the cursor and def_line
// stay unchanged.
bool Definitions::next_def_line(int16_t& position) {
  const int start = def_pos;
  if (start < 1) return false;
  std::size_t cr = def_text.find('\r', static_cast<std::size_t>(start - 1));
  // The position after the CR must still be a 16-bit position.
  if (cr == std::string::npos || static_cast<long>(cr) + 2 > kLastPosition) return false;
  const int cr_pos = static_cast<int>(cr) + 1;
  def_len = static_cast<int16_t>(cr_pos - start);
  def_line.assign(def_text, static_cast<std::size_t>(start - 1), static_cast<std::size_t>(def_len));
  def_pos = static_cast<int16_t>(cr_pos + 1);
  position = static_cast<int16_t>(start);
  return true;
}

bool Definitions::skip_to(const char* keyword) {
  while (def_line != keyword)
    if (!next_def_line()) return false;
  return true;
}

bool Definitions::load(const std::string& path) {
  std::string raw;
  if (read_raw(path, raw)) return load_text(raw);
  function_count = 0;
  too_many_functions = false;
  def_text.clear();
  constants_enabled = false;
  return false;
}

bool Definitions::load_text(std::string_view raw) {
  function_count = 0;
  too_many_functions = false;
  constants_enabled = true;
  lines_with_cr(raw, def_text);
  // The scan is a lambda so that each early return ends at the one place below that switches the
  // constants off.
  bool ok = [&] {
    def_pos = 1;
    for (;;) {
      if (!next_def_line()) return false;
      // The tests run in this order on the current line; a test that matches
      // reads its value line, which the later tests then see.
      if (def_line == "APPLICATION") {
        if (!next_def_line()) return false;
        def_application = def_line;
      }
      if (def_line == "VERSION") {
        if (!next_def_line()) return false;
        def_version = def_line;
      }
      if (def_line == "START") {
        if (!next_def_line() || !to_int16(def_line, const_start)) return false;
      }
      if (def_line == "SIZE") {
        if (!next_def_line() || !to_int16(def_line, const_size)) return false;
      }
      if (def_line == "FUNCTION") {
        if (!next_def_line()) return false;
        const int n = function_count;
        // The table's indexes run from 0 to 200, so the check must come before the name is stored.
        if (n >= kMaxFunctions) {
          too_many_functions = true;
          return false;
        }
        function_names[n] = def_line;
        int16_t p = 0;
        // The line after the name is read and passed over; `p` then receives the position of the
        // type line, from which read_function_block starts.
        if (!next_def_line() || !next_def_line(p)) return false;
        function_types[n] = def_line;
        function_offsets[n] = p;
        // Counted last, so an entry cut short by the end of the text does not become a function,
        // though its name may already stand in the table.
        function_count = static_cast<int16_t>(n + 1);
      }
      if (def_line == "END") return true;
    }
  }();
  if (!ok) constants_enabled = false;
  return ok;
}

std::string definitions_failed_message(const std::string& app_name) {
  return "Error - File " + app_name + ".def not found.  All constant operations suspended.";
}

std::string too_many_functions_message(const std::string& app_name) {
  return "Error - File " + app_name + ".def holds more than " + std::to_string(kMaxFunctions) +
         " constants.  All constant operations suspended.";
}

bool usable_app_name(const std::string& app_name) {
  return app_name.find("..") == std::string::npos && safe_name_step(app_name);
}

void load_definitions(const std::string& app_dir, const std::string& app_name, Definitions& defs) {
  // The name comes from the unit; it must not steer the path elsewhere. An
  // unusable name fails like a missing file, from the same empty start.
  bool ok = false;
  if (usable_app_name(app_name)) {
    ok = defs.load(app_dir + app_name + ".def");
  } else {
    // Clears what a failed file read in load() clears; constants_enabled follows below for both
    // cases.
    defs.function_count = 0;
    defs.def_text.clear();
    defs.too_many_functions = false;
  }
  if (!ok) {
    defs.constants_enabled = false;
    show_message(defs.too_many_functions ? too_many_functions_message(app_name)
                                         : definitions_failed_message(app_name));
  }
}

// The three blocks may stand in any order, because each search starts again from the type line.
// `block` is emptied first, and after a failure it may hold the parts read before it. Every call
// that gets past the index check moves the cursor of `defs`.
bool read_function_block(Definitions& defs, int index, int values, int data_lines,
                         FunctionBlock& block, std::string& error) {
  block = FunctionBlock{};
  if (index < 0 || index >= defs.function_count) {
    error = "there is no function " + std::to_string(index);
    return false;
  }
  const int16_t start = defs.function_offsets[static_cast<std::size_t>(index)];
  auto read_lines = [&](const char* keyword, int count, std::vector<std::string>& lines) {
    // Each search starts at the function's own type line. Reading that line
    // first keeps a stale keyword, left in def_line by an earlier read, from
    // ending the search before it has begun.
    defs.def_pos = start;
    if (!defs.next_def_line() || !defs.skip_to(keyword)) {
      error = std::string("no ") + keyword + " block was found";
      return false;
    }
    // Lines are taken by count, without looking for the next keyword. If `values` is 3 but two
    // addresses are followed by DEFAULT, that word is taken as the third and then fails as a
    // number.
    for (int i = 0; i < count; ++i) {
      if (!defs.next_def_line()) {
        error = std::string("the ") + keyword + " block ends too early";
        return false;
      }
      lines.push_back(defs.def_line);
    }
    return true;
  };
  std::vector<std::string> lines;
  if (!read_lines("ADDRESS", values, lines)) return false;
  for (const std::string& line : lines) {
    int16_t v = 0;
    if (!to_int16(line, v)) {
      error = "the address \"" + line + "\" is no number in -32768..32767";
      return false;
    }
    block.addresses.push_back(v);
  }
  // read_lines appends, so the addresses must go before the defaults are read into the same
  // vector.
  lines.clear();
  if (!read_lines("DEFAULT", values, lines)) return false;
  for (const std::string& line : lines) {
    // The range is checked before the cast to a byte below, which would turn 256 into 0.
    int16_t v = 0;
    if (!to_int16(line, v) || v < 0 || v > 255) {
      error = "the default \"" + line + "\" is no number in 0..255";
      return false;
    }
    block.defaults.push_back(static_cast<uint8_t>(v));
  }
  return read_lines("DATA", data_lines, block.data);
}

}  // namespace vantrel
