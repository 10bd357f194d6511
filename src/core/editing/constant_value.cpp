#include "core/editing/constant_value.h"

#include <cstdlib>

#include "core/common/text.h"
#include "core/editing/editor_blocks.h"

namespace vantrel {
namespace {

// Each kind's type keyword, its blocks, and where its slider limits stand.
struct KindEntry {
  const char* type;
  ConstantKind kind;
  BlockShape shape;
  int minimum_line;  // 0-based DATA line of the slider minimum; -1: no slider
  const char* words;
};
constexpr KindEntry kKinds[] = {
    {"D8LR", ConstantKind::bit_switches, kBitSwitchShape, -1, "bit switches"},
    {"D8SL1", ConstantKind::signed_slider, kSignedSliderShape, 3, "signed slider"},
    {"D8SL2", ConstantKind::switched_slider, kSwitchedSliderShape, 7, "switched slider"},
    {"D8P1", ConstantKind::picture_choice, kPictureChoiceShape, -1, "picture choice"},
};

const KindEntry* kind_entry(const std::string& type) {
  for (const KindEntry& k : kKinds)
    if (type == k.type) return &k;  // exact, as the constant list compares
  return nullptr;
}

bool has_setting(ConstantKind kind) {
  return kind == ConstantKind::switched_slider || kind == ConstantKind::picture_choice;
}

// The byte that holds a slider's signed value.
std::size_t signed_byte(const ConstantDefinition& def) {
  return def.kind == ConstantKind::switched_slider ? 1 : 0;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

bool parse_number(const std::string& text, int& value) {
  return parse_int16(text, value);
}

// "first", "second", 1, 0 or the setting's first line.
bool parse_setting(const ConstantDefinition& def, const std::string& word, bool& first) {
  const std::string w = cp1252_lower(utf8_to_cp1252(word));
  if (w == "first" || w == "1" || w == cp1252_lower(def.captions[0])) {
    first = true;
    return true;
  }
  if (w == "second" || w == "0" || w == cp1252_lower(def.captions[1])) {
    first = false;
    return true;
  }
  return false;
}

bool parse_binary(std::string text, uint8_t& bits) {
  if (text.rfind("0b", 0) == 0 || text.rfind("0B", 0) == 0) text = text.substr(2);
  if (text.empty() || text.size() > 8) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c != '0' && c != '1') return false;
    value = value * 2 + static_cast<unsigned>(c - '0');
  }
  bits = static_cast<uint8_t>(value);
  return true;
}

// The bit a change names: its name (case ignored; one bit only) or its number.
bool find_bit(const ConstantDefinition& def, const std::string& name, int& bit,
              std::string& error) {
  const std::string wanted = cp1252_lower(utf8_to_cp1252(name));
  int found = 0;
  for (int k = 0; k < 8; ++k) {
    if (cp1252_lower(def.captions[static_cast<std::size_t>(k)]) != wanted) continue;
    bit = k;
    ++found;
  }
  if (found == 1) return true;
  if (found > 1) {
    error = "\"" + utf8_to_cp1252(name) + "\" names more than one bit; give its number 0..7";
    return false;
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '7') {
    bit = name[0] - '0';
    return true;
  }
  error = "no bit is named \"" + utf8_to_cp1252(name) + "\"";
  return false;
}

bool parse_bits(const ConstantDefinition& def, const std::vector<std::string>& words, uint8_t& bits,
                std::string& error) {
  if (words.size() == 1 && parse_binary(words[0], bits)) return true;
  for (const std::string& w : words) {
    int bit = 0;
    if (w.size() < 2 || (w[0] != '+' && w[0] != '-')) {
      error = "bits are eight binary digits, or changes such as +NAME and -NAME";
      return false;
    }
    if (!find_bit(def, w.substr(1), bit, error)) return false;
    const auto mask = static_cast<uint8_t>(1u << bit);
    bits = w[0] == '+' ? static_cast<uint8_t>(bits | mask) : static_cast<uint8_t>(bits & ~mask);
  }
  return true;
}

bool parse_switched(const ConstantDefinition& def, const std::vector<std::string>& words,
                    ConstantValue& value, std::string& error) {
  error = "the value is the setting (first or second, or its first line) and a number";
  if (words.empty()) return false;
  // The whole text a setting, or the setting then the number.
  if (parse_setting(def, joined(words), value.first_setting)) return true;
  std::vector<std::string> setting(words.begin(), words.end() - 1);
  return !setting.empty() && parse_setting(def, joined(setting), value.first_setting) &&
         parse_number(words.back(), value.number);
}

}  // namespace

bool read_constant_definition(Definitions& defs, int index, ConstantDefinition& def,
                              std::string& error) {
  def = ConstantDefinition{};
  if (index < 0 || index >= defs.function_count) {
    error = "there is no such constant in the definitions";
    return false;
  }
  def.function = index;
  def.name = defs.function_names[static_cast<std::size_t>(index)];
  def.type = defs.function_types[static_cast<std::size_t>(index)];
  const KindEntry* entry = kind_entry(def.type);
  if (!entry) {
    error = "no editor answers to its type";
    return false;
  }
  FunctionBlock block;
  const bool read = entry->minimum_line < 0
                        ? read_function_block(defs, index, entry->shape.values,
                                              entry->shape.data_lines, block, error)
                        : read_slider_block(defs, index, entry->shape, entry->minimum_line, block,
                                            def.limits, error);
  if (!read) return false;
  def.kind = entry->kind;
  def.addresses = block.addresses;
  def.defaults = block.defaults;
  if (def.kind == ConstantKind::bit_switches)
    def.captions.assign(block.data.begin() + 4, block.data.begin() + 12);
  else if (has_setting(def.kind))
    def.captions = {block.data[2], block.data[4]};
  if (def.kind == ConstantKind::picture_choice) def.pictures = {block.data[7], block.data[8]};
  return true;
}

ConstantValue decode_value(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  ConstantValue v;
  if (stored.size() < def.addresses.size() || def.kind == ConstantKind::none) return v;
  // Only what the kind holds, so that equal values compare equal.
  if (def.kind == ConstantKind::bit_switches) v.bits = stored[0];
  if (has_setting(def.kind)) v.first_setting = stored[0] != 0;
  if (def.kind == ConstantKind::signed_slider || def.kind == ConstantKind::switched_slider)
    v.number = decode_signed_constant(stored[signed_byte(def)]);
  return v;
}

ConstantValue default_value(const ConstantDefinition& def) {
  return decode_value(def, def.defaults);
}

ConstantValue editor_value(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  ConstantValue v = decode_value(def, stored);
  if (stored.size() < def.addresses.size()) return v;
  if (def.kind == ConstantKind::signed_slider || def.kind == ConstantKind::switched_slider) {
    const std::size_t at = signed_byte(def);
    v.number = shown_value(stored[at], def.defaults[at], def.limits).position;
  }
  return v;
}

bool out_of_range(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  return !within_limits(def, decode_value(def, stored));
}

bool within_limits(const ConstantDefinition& def, const ConstantValue& value) {
  if (def.kind != ConstantKind::signed_slider && def.kind != ConstantKind::switched_slider)
    return true;
  return value.number >= def.limits.minimum && value.number <= def.limits.maximum;
}

std::vector<uint8_t> encode_value(const ConstantDefinition& def, const ConstantValue& value,
                                  std::span<const uint8_t> stored) {
  if (stored.size() < def.addresses.size()) return {};
  switch (def.kind) {
    case ConstantKind::bit_switches:
      return {value.bits};
    case ConstantKind::picture_choice:
      return {static_cast<uint8_t>(value.first_setting ? 1 : 0)};
    case ConstantKind::signed_slider:
    case ConstantKind::switched_slider: {
      const std::size_t at = signed_byte(def);
      const ShownValue shown = shown_value(stored[at], def.defaults[at], def.limits);
      const uint8_t byte =
          value.number == shown.position ? shown.byte : encode_signed_constant(value.number);
      if (def.kind == ConstantKind::signed_slider) return {byte};
      return {static_cast<uint8_t>(value.first_setting ? 1 : 0), byte};
    }
    case ConstantKind::none:
      break;
  }
  return {};
}

std::string format_value(const ConstantDefinition& def, const ConstantValue& value) {
  switch (def.kind) {
    case ConstantKind::bit_switches: {
      std::string bits;
      for (int k = 7; k >= 0; --k) bits += (value.bits >> k) & 1 ? '1' : '0';
      return bits;
    }
    case ConstantKind::signed_slider:
      return std::to_string(value.number);
    case ConstantKind::switched_slider:
      return (value.first_setting ? "first " : "second ") + std::to_string(value.number);
    case ConstantKind::picture_choice:
      return value.first_setting ? "first" : "second";
    case ConstantKind::none:
      break;
  }
  return {};
}

std::string format_limits(const ConstantDefinition& def) {
  if (def.kind != ConstantKind::signed_slider && def.kind != ConstantKind::switched_slider)
    return {};
  return std::to_string(def.limits.minimum) + ".." + std::to_string(def.limits.maximum);
}

std::string describe_value(const ConstantDefinition& def, const ConstantValue& value) {
  if (def.kind == ConstantKind::bit_switches) {
    std::string names;
    for (std::size_t k = 0; k < 8; ++k)
      if ((value.bits >> k) & 1) names += (names.empty() ? "" : ", ") + def.captions[k];
    return names.empty() ? "(none)" : names;
  }
  if (has_setting(def.kind)) return def.captions[value.first_setting ? 0 : 1];
  return {};
}

bool parse_value(const ConstantDefinition& def, const std::vector<std::string>& words,
                 const ConstantValue& current, ConstantValue& value, std::string& error) {
  value = current;
  switch (def.kind) {
    case ConstantKind::bit_switches:
      return parse_bits(def, words, value.bits, error);
    case ConstantKind::signed_slider:
      if (words.size() == 1 && parse_number(words[0], value.number)) return true;
      error = "the value is a whole number";
      return false;
    case ConstantKind::switched_slider:
      return parse_switched(def, words, value, error);
    case ConstantKind::picture_choice:
      if (parse_setting(def, joined(words), value.first_setting)) return true;
      error = "the value is first or second, or the setting's first line";
      return false;
    case ConstantKind::none:
      break;
  }
  error = "no editor answers to its type";
  return false;
}

std::string kind_text(const ConstantDefinition& def) {
  const KindEntry* entry = kind_entry(def.type);
  return entry ? std::string(entry->words) + " (" + entry->type + ")" : def.type;
}

}  // namespace vantrel
