/*
 * Turns a constant's bytes into a value and back, according to the editor kind of its definition.
 * Reading a definition fills in the addresses, defaults, limits and captions that the other
 * functions rely on. decode_value() then interprets the stored bytes, the format and describe
 * functions put values in words, parse_value() reads words back, and encode_value() yields the
 * bytes to write. Nothing here talks to the unit: callers pass its bytes in. Functions that index
 * those bytes first check that there is one per address, and otherwise give a neutral result.
 */
#include "core/editing/constant_value.h"

#include <cstdlib>

#include "core/common/hex.h"
#include "core/common/text.h"
#include "core/editing/editor_blocks.h"

namespace vantrel {
namespace {

// Each kind in words, in the order of the kinds.
constexpr const char* kKindWords[] = {"bit switches", "signed slider", "switched slider",
                                      "picture choice"};

bool has_setting(const ConstantDefinition& def) {
  return is_kind(def, EditorKind::switched_slider) || is_kind(def, EditorKind::picture_choice);
}

bool has_number(const ConstantDefinition& def) {
  return def.kind && def.kind->has_slider();
}

// The byte that holds a slider's signed value.
std::size_t signed_byte(const ConstantDefinition& def) {
  // A switched slider has its setting in byte 0 and its number in byte 1. The index means
  // something only for kinds with a slider, so callers settle that first.
  return is_kind(def, EditorKind::switched_slider) ? 1 : 0;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  // Lets a setting's first line of several words be compared as one text, with single spaces
  // between the words.
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

bool parse_number(const std::string& text, int& value) {
  return parse_int16(text, value);
}

// "first", "second", 1, 0 or the setting's first line.
bool parse_setting(const ConstantDefinition& def, const std::string& word, bool& first) {
  // The captions are Windows-1252 and the word is UTF-8, so the word is converted before both are
  // lowered. The first setting's names are all tried before the second's: a word fitting both
  // means the first.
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

// All eight bits, bit 7 first ("0b" before them allowed). Fewer digits are
// refused: which bits they leave out is a guess, and a wrong guess clears
// switches without a word.
bool parse_binary(std::string text, uint8_t& bits) {
  if (text.rfind("0b", 0) == 0 || text.rfind("0B", 0) == 0) text = text.substr(2);
  if (text.size() != 8) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c != '0' && c != '1') return false;
    // Each digit shifts the earlier ones up, so the leading digit ends as bit 7: "00000101" gives
    // 5, bits 0 and 2 set.
    value = value * 2 + static_cast<unsigned>(c - '0');
  }
  bits = static_cast<uint8_t>(value);
  return true;
}

// The bits named `wanted` exactly, else those named so when case is ignored.
std::vector<int> bits_named(const ConstantDefinition& def, const std::string& wanted) {
  std::vector<int> found;
  for (int k = 0; k < 8; ++k)
    if (def.captions[static_cast<std::size_t>(k)] == wanted) found.push_back(k);
  // An exact match ends the search. With bits named "Fan" and "FAN", "Fan" finds one bit while
  // "fan" finds both and is ambiguous to find_bit().
  if (!found.empty()) return found;
  const std::string lower = cp1252_lower(wanted);
  for (int k = 0; k < 8; ++k)
    if (cp1252_lower(def.captions[static_cast<std::size_t>(k)]) == lower) found.push_back(k);
  return found;
}

// The bit a change names: its name (one bit only) or its number. A number
// that is another bit's name says two things; neither is taken.
bool find_bit(const ConstantDefinition& def, const std::string& name, int& bit,
              std::string& error) {
  const std::string wanted = utf8_to_cp1252(name);
  const std::vector<int> named = bits_named(def, wanted);
  // Only a single digit 0 to 7 counts as a number; "8" or "12" can still be a bit's name.
  if (wanted.size() == 1 && wanted[0] >= '0' && wanted[0] <= '7') {
    const int number = wanted[0] - '0';
    for (int k : named) {
      // A bit named after its own number is no conflict. "3" is taken when bit 3 bears that name,
      // but refused when bit 5 does.
      if (k == number) continue;
      error = "\"" + wanted + "\" is bit " + std::to_string(k) + "'s name but bit " + wanted +
              "'s number; give all eight bits as binary digits";
      return false;
    }
    bit = number;
    return true;
  }
  if (named.size() == 1) {
    bit = named[0];
    return true;
  }
  error = named.empty() ? "no bit is named \"" + wanted + "\""
                        : "\"" + wanted + "\" names more than one bit; give its number 0..7";
  return false;
}

bool parse_bits(const ConstantDefinition& def, const std::vector<std::string>& words, uint8_t& bits,
                std::string& error) {
  // parse_binary() leaves the bits untouched when it fails, so the changes below start from the
  // value the caller passed in.
  if (words.size() == 1 && parse_binary(words[0], bits)) return true;
  for (const std::string& w : words) {
    int bit = 0;
    // A sign with nothing after it names no bit and is refused as well.
    if (w.size() < 2 || (w[0] != '+' && w[0] != '-')) {
      error =
          "bits are eight binary digits (bit 7 first), or changes such as +NAME and -NAME (a "
          "bit's name or its number 0..7)";
      return false;
    }
    if (!find_bit(def, w.substr(1), bit, error)) return false;
    const auto mask = static_cast<uint8_t>(1u << bit);
    // Changes apply in the order given, and the last one for a bit wins. From 0x01, "+2" gives
    // 0x05 and then "-0" gives 0x04. When a later word fails, the earlier changes are already in
    // the bits, so the result counts only if true is returned.
    bits = w[0] == '+' ? static_cast<uint8_t>(bits | mask) : static_cast<uint8_t>(bits & ~mask);
  }
  return true;
}

bool parse_switched(const ConstantDefinition& def, const std::vector<std::string>& words,
                    ConstantValue& value, std::string& error) {
  // Set ahead of the attempts, so the text is there on success too; only the return value tells
  // whether parsing worked.
  error = "the value is the setting (first or second, or its first line) and a number";
  if (words.empty()) return false;
  // The whole text a setting, or the setting then the number.
  if (parse_setting(def, joined(words), value.first_setting)) return true;
  // Because the whole text was tried first, a first line ending in a number, such as "Level 2", is
  // not cut in two. "first -5" gets here and splits into the setting and -5. One word leaves the
  // setting empty and is refused.
  std::vector<std::string> setting(words.begin(), words.end() - 1);
  return !setting.empty() && parse_setting(def, joined(setting), value.first_setting) &&
         parse_number(words.back(), value.number);
}

}  // namespace

namespace {

// The name and type of function `index`; false when there is none.
bool read_name(const Definitions& defs, int index, ConstantDefinition& def, std::string& error) {
  // Starts from an empty definition, so a failed read leaves no kind or addresses of a function
  // read into it earlier.
  def = ConstantDefinition{};
  if (index < 0 || index >= defs.function_count) {
    error = "there is no such constant in the definitions";
    return false;
  }
  def.function = index;
  def.name = defs.function_names[static_cast<std::size_t>(index)];
  def.type = defs.function_types[static_cast<std::size_t>(index)];
  return true;
}

// The blocks of a function whose name and type `def` holds, in the shape of
// `kind`.
bool read_blocks(Definitions& defs, const EditorKindInfo& kind, ConstantDefinition& def,
                 std::string& error) {
  FunctionBlock block;
  // The kind is set only after the block has been read. On failure it stays null, which the
  // functions below treat as a constant without a value.
  if (!read_kind_block(defs, def.function, kind, block, def.limits, error)) return false;
  def.kind = &kind;
  def.addresses = block.addresses;
  def.defaults = block.defaults;
  // The indexes below need as many texts as the kind uses: 3 for a signed slider, 7 for a switched
  // slider, 9 for a picture choice and 12 for bit switches.
  const std::vector<std::string>& data = block.data;
  def.title = data[0];
  def.frame = data[1];
  switch (kind.kind) {
    case EditorKind::bit_switches:
      // Texts 4 to 11 become captions 0 to 7, so a caption's index is its bit number.
      def.captions.assign(data.begin() + 4, data.begin() + 12);
      def.columns = {data[2], data[3]};
      break;
    case EditorKind::signed_slider:
      def.note = data[2];
      break;
    case EditorKind::switched_slider:
    case EditorKind::picture_choice:
      // The texts alternate between the settings' first and second lines, so each list takes every
      // other one.
      def.captions = {data[2], data[4]};
      def.second_lines = {data[3], data[5]};
      def.note = data[6];
      break;
  }
  if (is_kind(def, EditorKind::picture_choice)) def.pictures = {data[7], data[8]};
  return true;
}

}  // namespace

bool read_constant_definition(Definitions& defs, int index, ConstantDefinition& def,
                              std::string& error) {
  if (!read_name(defs, index, def, error)) return false;
  const EditorKindInfo* kind = find_editor_kind(def.type);
  if (!kind) {
    error = "no editor answers to its type";
    return false;
  }
  return read_blocks(defs, *kind, def, error);
}

bool read_constant_definition(Definitions& defs, int index, const EditorKindInfo& kind,
                              ConstantDefinition& def, std::string& error) {
  // Skips the lookup by type, so a function whose type has no editor can still be read in the
  // given shape.
  return read_name(defs, index, def, error) && read_blocks(defs, kind, def, error);
}

ConstantValue decode_value(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  ConstantValue v;
  // Too few bytes, or no kind, give the value-initialised result: no bits, second setting, number
  // 0.
  if (stored.size() < def.addresses.size() || !def.kind) return v;
  // Only what the kind holds, so that equal values compare equal.
  if (is_kind(def, EditorKind::bit_switches)) v.bits = stored[0];
  // Any byte except 0 decodes as the first setting, 0xFF included; out_of_range() tells such a
  // byte from a proper 1.
  if (has_setting(def)) v.first_setting = stored[0] != 0;
  if (has_number(def)) v.number = decode_signed_constant(stored[signed_byte(def)]);
  return v;
}

ConstantValue default_value(const ConstantDefinition& def) {
  return decode_value(def, def.defaults);
}

bool differs_from_default(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  // Comparing values instead of bytes makes different bytes of one meaning equal: a setting byte
  // 0x02 does not differ from a default of 0x01.
  return decode_value(def, stored) != default_value(def);
}

ConstantValue editor_value(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  ConstantValue v = decode_value(def, stored);
  if (stored.size() < def.addresses.size()) return v;
  if (has_number(def)) {
    const std::size_t at = signed_byte(def);
    // Replaces the decoded number with the position the slider takes, which depends on the default
    // and the limits as well as on the stored byte.
    v.number = shown_value(stored[at], def.defaults[at], def.limits).position;
  }
  return v;
}

bool out_of_range(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  if (stored.size() < def.addresses.size()) return false;
  // A setting byte is written as 1 or 0; any other byte the editors show as
  // the first setting, which is not what the unit holds.
  if (has_setting(def) && stored[0] > 1) return true;
  return !within_limits(def, decode_value(def, stored));
}

bool within_limits(const ConstantDefinition& def, const ConstantValue& value) {
  // Kinds without a number have no limits to break. For the sliders both ends are allowed.
  if (!has_number(def)) return true;
  return value.number >= def.limits.minimum && value.number <= def.limits.maximum;
}

std::vector<uint8_t> encode_value(const ConstantDefinition& def, const ConstantValue& value,
                                  std::span<const uint8_t> stored) {
  // An empty result means there is nothing to write; ConstantTable::change() loops over the result
  // and so leaves its changes as they were.
  if (stored.size() < def.addresses.size()) return {};
  if (!def.kind) return {};
  switch (def.kind->kind) {
    case EditorKind::bit_switches:
      return {value.bits};
    case EditorKind::picture_choice:
      return {static_cast<uint8_t>(value.first_setting ? 1 : 0)};
    case EditorKind::signed_slider:
    case EditorKind::switched_slider: {
      const std::size_t at = signed_byte(def);
      // A number equal to the one shown keeps the shown byte instead of being encoded anew. A zero
      // held as 0x80 thus isn't turned into 0x00 when only the setting of a switched slider
      // changes.
      const ShownValue shown = shown_value(stored[at], def.defaults[at], def.limits);
      const uint8_t byte =
          value.number == shown.position ? shown.byte : encode_signed_constant(value.number);
      if (is_kind(def, EditorKind::signed_slider)) return {byte};
      // The setting comes before the number, matching the order of the addresses and
      // signed_byte().
      return {static_cast<uint8_t>(value.first_setting ? 1 : 0), byte};
    }
  }
  return {};
}

std::vector<uint8_t> shown_bytes(const ConstantDefinition& def, std::span<const uint8_t> held) {
  std::vector<uint8_t> bytes(held.begin(), held.end());
  if (held.size() < def.addresses.size() || !has_number(def)) return bytes;
  const std::size_t at = signed_byte(def);
  // Only the slider's byte can change here. A setting byte such as 0xFF stays as held, whereas
  // encode_value() would make it 1 or 0.
  bytes[at] = shown_value(held[at], def.defaults[at], def.limits).byte;
  return bytes;
}

bool slider_out_of_range(const ConstantDefinition& def, std::span<const uint8_t> held) {
  if (held.size() < def.addresses.size()) return false;
  // Looks at the number alone; out_of_range() also reports a setting byte above 1.
  return !within_limits(def, decode_value(def, held));
}

std::vector<uint8_t> slider_moved(const ConstantDefinition& def, std::span<const uint8_t> held,
                                  int number) {
  std::vector<uint8_t> bytes(held.begin(), held.end());
  if (held.size() < def.addresses.size() || !has_number(def)) return bytes;
  // Encodes the number even if it equals the one shown, unlike encode_value(), which keeps the
  // byte in that case.
  bytes[signed_byte(def)] = encode_signed_constant(number);
  return bytes;
}

std::string format_value(const ConstantDefinition& def, const ConstantValue& value) {
  if (!def.kind) return {};
  switch (def.kind->kind) {
    case EditorKind::bit_switches: {
      std::string bits;
      // Goes from bit 7 down, so 0x05 prints as "00000101", which parse_binary() reads back as the
      // same bits.
      for (int k = 7; k >= 0; --k) bits += (value.bits >> k) & 1 ? '1' : '0';
      return bits;
    }
    case EditorKind::signed_slider:
      return std::to_string(value.number);
    case EditorKind::switched_slider:
      // The setting and number are separated by a space, as parse_switched() expects once the text
      // is split into words.
      return (value.first_setting ? "first " : "second ") + std::to_string(value.number);
    case EditorKind::picture_choice:
      return value.first_setting ? "first" : "second";
  }
  return {};
}

std::string no_setting_text(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  if (!has_setting(def) || stored.size() < def.addresses.size() || stored[0] <= 1) return {};
  return byte_to_hex(stored[0]) + ": no setting";
}

std::string format_stored_value(const ConstantDefinition& def, std::span<const uint8_t> stored) {
  const ConstantValue value = decode_value(def, stored);
  const std::string none = no_setting_text(def, stored);
  // An empty text means the setting byte, if there is one, is a proper choice, so the usual format
  // applies. Otherwise "first" would be printed for a byte that is neither setting.
  if (none.empty()) return format_value(def, value);
  return has_number(def) ? none + ", " + std::to_string(value.number) : none;
}

std::string format_limits(const ConstantDefinition& def) {
  if (!has_number(def)) return {};
  return std::to_string(def.limits.minimum) + ".." + std::to_string(def.limits.maximum);
}

std::string describe_value(const ConstantDefinition& def, const ConstantValue& value) {
  if (is_kind(def, EditorKind::bit_switches)) {
    std::string names;
    for (std::size_t k = 0; k < 8; ++k)
      if ((value.bits >> k) & 1) names += (names.empty() ? "" : ", ") + def.captions[k];
    return names.empty() ? "(none)" : names;
  }
  // Caption 0 belongs to the first setting and caption 1 to the second. A signed slider has no
  // words and falls through to the empty text.
  if (has_setting(def)) return def.captions[value.first_setting ? 0 : 1];
  return {};
}

bool parse_value(const ConstantDefinition& def, const std::vector<std::string>& words,
                 const ConstantValue& current, ConstantValue& value, std::string& error) {
  // Starting from the current value is what lets "+name" keep the other bits and lets a setting
  // given alone keep the slider's number. After a failure the value may be partly changed and must
  // not be used.
  value = current;
  error = "no editor answers to its type";
  if (!def.kind) return false;
  switch (def.kind->kind) {
    case EditorKind::bit_switches:
      return parse_bits(def, words, value.bits, error);
    case EditorKind::signed_slider:
      // Accepts any number parse_number() does; whether it lies within the slider's limits is for
      // within_limits() to tell.
      if (words.size() == 1 && parse_number(words[0], value.number)) return true;
      error = "the value is a whole number";
      return false;
    case EditorKind::switched_slider:
      return parse_switched(def, words, value, error);
    case EditorKind::picture_choice:
      if (parse_setting(def, joined(words), value.first_setting)) return true;
      error = "the value is first or second, or the setting's first line";
      return false;
  }
  return false;
}

std::string kind_text(const ConstantDefinition& def) {
  if (!def.kind) return def.type;
  // The kind's numeric value indexes the table, so a new EditorKind needs its words at the same
  // position, or this reads the wrong entry or past the end.
  return std::string(kKindWords[static_cast<int>(def.kind->kind)]) + " (" + def.kind->keyword + ")";
}

}  // namespace vantrel
