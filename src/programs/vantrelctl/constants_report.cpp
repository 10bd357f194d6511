#include "programs/vantrelctl/constants_report.h"

#include "core/comm/commands.h"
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
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

std::string signed_value(uint8_t byte, SliderLimits limits) {
  int v = decode_signed_constant(byte);
  std::string text = std::to_string(v) + " (" + hex_byte(byte) + ", limits " +
                     std::to_string(limits.minimum) + ".." + std::to_string(limits.maximum) + ")";
  if (v < limits.minimum || v > limits.maximum) text += " OUT OF RANGE";
  return text;
}

}  // namespace

bool describe_constant(Definitions& defs, int index, std::string& line) {
  const std::string& type = defs.function_types[static_cast<std::size_t>(index)];
  line = defs.function_names[static_cast<std::size_t>(index)] + ": " + type + " ";
  FunctionBlock block;
  SliderLimits limits;
  if (type == "D8LR") {
    if (!load_function_block(defs, index, kBitSwitchShape, block)) return false;
    uint8_t b = read_eeprom_byte(block.addresses[0]);
    line += "at " + std::to_string(block.addresses[0]) + ": bits 7..0 " + bits_of(b) + " (" +
            hex_byte(b) + ")";
  } else if (type == "D8SL1") {
    if (!load_slider_block(defs, index, kSignedSliderShape, 3, block, limits)) return false;
    line += "at " + std::to_string(block.addresses[0]) + ": " +
            signed_value(read_eeprom_byte(block.addresses[0]), limits);
  } else if (type == "D8SL2") {
    if (!load_slider_block(defs, index, kSwitchedSliderShape, 7, block, limits)) return false;
    uint8_t sw = read_eeprom_byte(block.addresses[0]);
    uint8_t value = read_eeprom_byte(block.addresses[1]);
    line +=
        "at " + std::to_string(block.addresses[0]) + "," + std::to_string(block.addresses[1]) +
        ": " +
        (sw ? "first setting (" + block.data[2] + ")" : "second setting (" + block.data[4] + ")") +
        ", value " + signed_value(value, limits);
  } else if (type == "D8P1") {
    if (!load_function_block(defs, index, kPictureChoiceShape, block)) return false;
    uint8_t b = read_eeprom_byte(block.addresses[0]);
    line +=
        "at " + std::to_string(block.addresses[0]) + ": " +
        (b ? "first setting (" + block.data[2] + ")" : "second setting (" + block.data[4] + ")") +
        " (" + hex_byte(b) + ")";
  } else {
    line += "(no editor for this kind)";
    return false;
  }
  return true;
}

}  // namespace vantrel::cli
