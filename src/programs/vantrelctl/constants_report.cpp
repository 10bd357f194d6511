#include "programs/vantrelctl/constants_report.h"

#include "core/comm/commands.h"
#include "core/common/hex.h"
#include "core/editing/editor_blocks.h"
#include "core/editing/signed_constant.h"

namespace vantrel::cli {
namespace {

std::string bits_of(uint8_t byte) {
  std::string bits;
  for (int k = 7; k >= 0; --k) bits += (byte >> k) & 1 ? '1' : '0';
  return bits;
}

std::string hex_byte(uint8_t byte) {
  return "0x" + byte_to_hex(byte);
}

std::string signed_value(uint8_t byte, SliderLimits limits) {
  int v = decode_signed_constant(byte);
  std::string text = std::to_string(v) + " (" + hex_byte(byte) + ", limits " +
                     std::to_string(limits.minimum) + ".." + std::to_string(limits.maximum) + ")";
  if (v < limits.minimum || v > limits.maximum) text += " OUT OF RANGE";
  return text;
}

// The setting a switch byte chooses, with the caption of its first line.
std::string setting_of(uint8_t byte, const FunctionBlock& block) {
  return byte ? "first setting (" + block.data[2] + ")" : "second setting (" + block.data[4] + ")";
}

}  // namespace

bool describe_constant(Definitions& defs, int index, Connection& conn, std::string& line) {
  const std::string& type = defs.function_types[static_cast<std::size_t>(index)];
  line = defs.function_names[static_cast<std::size_t>(index)] + ": " + type + " ";
  const EditorKindInfo* kind = find_editor_kind(type);
  if (!kind) {
    line += "(no editor for this kind)";
    return false;
  }
  FunctionBlock block;
  SliderLimits limits;
  if (kind->has_slider() ? !load_slider_block(defs, index, *kind, block, limits)
                         : !load_function_block(defs, index, *kind, block))
    return false;
  const std::string at = "at " + std::to_string(block.addresses[0]);
  const uint8_t b = read_eeprom_byte(block.addresses[0], conn);
  switch (kind->kind) {
    case EditorKind::bit_switches:
      line += at + ": bits 7..0 " + bits_of(b) + " (" + hex_byte(b) + ")";
      break;
    case EditorKind::signed_slider:
      line += at + ": " + signed_value(b, limits);
      break;
    case EditorKind::switched_slider:
      line += at + "," + std::to_string(block.addresses[1]) + ": " + setting_of(b, block) +
              ", value " + signed_value(read_eeprom_byte(block.addresses[1], conn), limits);
      break;
    case EditorKind::picture_choice:
      line += at + ": " + setting_of(b, block) + " (" + hex_byte(b) + ")";
      break;
  }
  return true;
}

}  // namespace vantrel::cli
