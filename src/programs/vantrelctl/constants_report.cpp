/*
 * Describes one constant of the definitions as a line of text together with the data behind it.
 * describe_constant looks up the editor kind, reads the definition, then fetches and decodes the
 * unit's bytes, and value_text words them by kind through the small helpers. When the kind is
 * unknown or a block cannot be read, it stops early with `readable` still false and the reason in
 * the line.
 */
#include "programs/vantrelctl/constants_report.h"

#include "core/common/hex.h"
#include "core/common/message.h"
#include "core/editing/constant_table.h"
#include "core/editing/editor_blocks.h"
#include "core/editing/signed_constant.h"

namespace vantrel::cli {
namespace {

// Goes from bit 7 down so the highest bit stands leftmost: 5 gives 00000101.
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
  // Both limits are allowed values: with limits -10..10, 10 passes and 11 is marked.
  if (v < limits.minimum || v > limits.maximum) text += " OUT OF RANGE";
  return text;
}

// The setting a switch byte chooses, with the caption of its first line.
std::string setting_of(uint8_t byte, const ConstantDefinition& def) {
  // Any byte but 0 chooses the first setting, so 1 and 7 both give captions[0].
  return byte ? "first setting (" + def.captions[0] + ")"
              : "second setting (" + def.captions[1] + ")";
}

// A setting byte the editors show as the first setting though it is not 1.
std::string setting_mark(uint8_t byte) {
  return byte > 1 ? " OUT OF RANGE" : "";
}

std::string value_text(const ConstantReport& r) {
  const ConstantDefinition& def = r.def;
  const std::vector<uint8_t>& b = r.bytes;
  std::string text = "at " + std::to_string(def.addresses[0]);
  switch (def.kind->kind) {
    case EditorKind::bit_switches:
      return text + ": bits 7..0 " + bits_of(b[0]) + " (" + hex_byte(b[0]) + ")";
    case EditorKind::signed_slider:
      return text + ": " + signed_value(b[0], def.limits);
    case EditorKind::switched_slider:
      // The switch byte is shown in hexadecimal only above 1, where the setting's name alone would
      // hide what the unit holds.
      return text + "," + std::to_string(def.addresses[1]) + ": " + setting_of(b[0], def) +
             (b[0] > 1 ? " (" + hex_byte(b[0]) + ")" : "") + setting_mark(b[0]) + ", value " +
             signed_value(b[1], def.limits);
    case EditorKind::picture_choice:
      return text + ": " + setting_of(b[0], def) + " (" + hex_byte(b[0]) + ")" + setting_mark(b[0]);
  }
  return text;
}

}  // namespace

ConstantReport describe_constant(Definitions& defs, int index, Connection& conn) {
  ConstantReport r;
  // `index` must be a valid position in both function_types and function_names, which are read in
  // parallel.
  const std::string& type = defs.function_types[static_cast<std::size_t>(index)];
  r.line = defs.function_names[static_cast<std::size_t>(index)] + ": " + type + " ";
  if (!find_editor_kind(type)) {
    r.line += "(no editor for this kind)";
    return r;
  }
  std::string error;
  if (!read_constant_definition(defs, index, r.def, error)) {
    show_message(block_failed_message(r.def.name, error));
    r.line += "cannot be read: " + error;
    return r;
  }
  r.readable = true;
  // The definition has to be read first, since it gives the addresses to fetch. Decoding and the
  // range check then use this one reading, so the line and the fields agree.
  r.bytes = read_constant_bytes(r.def, conn);
  r.value = decode_value(r.def, r.bytes);
  r.out_of_range = out_of_range(r.def, r.bytes);
  r.line += value_text(r);
  return r;
}

}  // namespace vantrel::cli
