/*
 * Turns one function's entry in the definitions into the block and slider limits an editor works
 * with, and stops at the first thing that does not fit. Both ways in reach read_block, which
 * checks the index, then the shape, then the addresses. read_kind_block adds the limits, and the
 * two load functions turn the error text into a message. The block and limits may already be
 * changed when a call fails, so they count only after true.
 */
#include "core/editing/editor_blocks.h"

#include <string>

#include "core/comm/commands.h"
#include "core/common/message.h"
#include "core/common/text.h"

namespace vantrel {
namespace {

// The EEPROM's last byte holds the unit's error code.
constexpr int kLastEepromAddress = kErrorCodeAddress;

bool read_block(Definitions& defs, int index, const EditorKindInfo& kind, FunctionBlock& block,
                std::string& error) {
  if (index < 0 || index >= defs.function_count) {
    error = "there is no such constant in the definitions";
    return false;
  }
  if (!read_function_block(defs, index, kind.shape.values, kind.shape.data_lines, block, error))
    return false;
  // The definitions hold 16-bit addresses; the unit's EEPROM is far smaller,
  // and an address beyond it would reach another byte than the one named.
  for (int16_t address : block.addresses) {
    // Addresses are signed, so negative ones must be refused too: 2047 passes, while 2048 and -1
    // fail.
    if (address >= 0 && address <= kLastEepromAddress) continue;
    error = "the address " + std::to_string(address) + " lies outside the EEPROM (0.." +
            std::to_string(kLastEepromAddress) + ")";
    return false;
  }
  return true;
}

bool read_limit(const std::string& line, const char* which, int& value, std::string& error) {
  if (parse_int16(line, value)) return true;
  error = std::string("the ") + which + " \"" + line + "\" is no number in -32768..32767";
  return false;
}

// An index that read_block has just refused still comes here for the message, so it is checked
// again and gives an empty name when outside the table.
std::string name_of(const Definitions& defs, int index) {
  return index >= 0 && index < kMaxFunctions ? defs.function_names[static_cast<std::size_t>(index)]
                                             : std::string();
}

}  // namespace

std::string block_failed_message(const std::string& function_name, const std::string& error) {
  return "Error - Constant \"" + function_name + "\" cannot be edited: " + error + ".";
}

bool load_function_block(Definitions& defs, int index, const EditorKindInfo& kind,
                         FunctionBlock& block) {
  std::string error;
  if (read_block(defs, index, kind, block, error)) return true;
  show_message(block_failed_message(name_of(defs, index), error));
  return false;
}

bool read_kind_block(Definitions& defs, int index, const EditorKindInfo& kind, FunctionBlock& block,
                     SliderLimits& limits, std::string& error) {
  if (!read_block(defs, index, kind, block, error)) return false;
  // The limits stay as the caller passed them for a kind without a slider.
  if (!kind.has_slider()) return true;
  // Both lines must lie within the kind's data_lines: D8SL2 has nine and reads 7 and 8, its last
  // two.
  const auto at = static_cast<std::size_t>(kind.minimum_line);
  if (!read_limit(block.data[at], "minimum", limits.minimum, error) ||
      !read_limit(block.data[at + 1], "maximum", limits.maximum, error))
    return false;
  // Compared before narrowing, which would hide the fault: 200 and 150 would both become 127 and
  // pass.
  if (limits.minimum > limits.maximum) {
    error = "the minimum " + std::to_string(limits.minimum) + " lies above the maximum " +
            std::to_string(limits.maximum);
    return false;
  }
  limits = narrowed_limits(limits);
  return true;
}

bool load_slider_block(Definitions& defs, int index, const EditorKindInfo& kind,
                       FunctionBlock& block, SliderLimits& limits) {
  std::string error;
  bool ok = read_kind_block(defs, index, kind, block, limits, error);
  // read_kind_block succeeds without a slider, so that case is made a failure here; otherwise the
  // caller would use limits nobody read.
  if (ok && !kind.has_slider()) {
    error = std::string("a ") + kind.keyword + " constant has no slider";
    ok = false;
  }
  if (ok) return true;
  show_message(block_failed_message(name_of(defs, index), error));
  return false;
}

}  // namespace vantrel
