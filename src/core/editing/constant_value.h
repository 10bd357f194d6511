#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/definitions/const_file.h"
#include "core/editing/editor_kinds.h"
#include "core/editing/signed_constant.h"

namespace vantrel {

// What each editor kind makes of its byte(s), so that a constant can be
// shown, checked and written by name without its editor window: the whole
// table of constants and `vantrelctl get`/`set`.

// A function of the definitions as its editor reads it. Texts are the
// definitions' own (Windows-1252).
struct ConstantDefinition {
  int function = -1;
  std::string name;
  std::string type;
  const EditorKindInfo* kind = nullptr;  // null: no editor answers to the type
  std::vector<int16_t> addresses;        // in the order the editor writes them
  std::vector<uint8_t> defaults;         // one per address
  SliderLimits limits;                   // the sliders' limits, narrowed to -127..127
  // The bits' names, bit 0 first (bit switches); the first line of each
  // setting, first then second (switched slider, picture choice).
  std::vector<std::string> captions;
  // What a set and a clear bit mean, the headings of the editor's two
  // columns (bit switches).
  std::vector<std::string> columns;
  // The two settings' picture files as the definitions name them (picture
  // choice).
  std::vector<std::string> pictures;
  // What only the editor window shows: its caption, its frame's title, the
  // second line of each setting (switched slider, picture choice) and the
  // note under the slider or the picture (all but bit switches).
  std::string title;
  std::string frame;
  std::vector<std::string> second_lines;
  std::string note;
};

// Reads function `index`'s blocks. False when they cannot be read, with
// `error` in words for the user; `def` then holds the name and type, and
// no kind for a type without an editor.
bool read_constant_definition(Definitions& defs, int index, ConstantDefinition& def,
                              std::string& error);
// The same in the shape of editor `kind`, whatever the function's type
// line says: the editor window of that kind reads its function so.
bool read_constant_definition(Definitions& defs, int index, const EditorKindInfo& kind,
                              ConstantDefinition& def, std::string& error);

// A constant's value as its editor shows it; only the kind's own parts are
// set by decoding.
struct ConstantValue {
  uint8_t bits = 0;            // bit switches
  bool first_setting = false;  // switched slider, picture choice
  int number = 0;              // the sliders' signed value
  bool operator==(const ConstantValue&) const = default;
};

// The value of the stored bytes (one per address). A slider value outside
// the limits is decoded as it stands; out_of_range() says so.
ConstantValue decode_value(const ConstantDefinition& def, std::span<const uint8_t> stored);
ConstantValue default_value(const ConstantDefinition& def);
// Whether `stored` holds a value other than the default, both decoded as
// the editor decodes them: what `constants --changed` lists and the table
// of constants filters by.
bool differs_from_default(const ConstantDefinition& def, std::span<const uint8_t> stored);
// The value the editor starts from: a slider value out of range replaced,
// as the editor replaces it, by the default (or the limit nearest to it).
ConstantValue editor_value(const ConstantDefinition& def, std::span<const uint8_t> stored);
// A slider value beyond the limits (the editor shows the default instead),
// or a setting byte neither 1 nor 0 (the editor shows the first setting).
bool out_of_range(const ConstantDefinition& def, std::span<const uint8_t> stored);
// Whether `value` may be written: a slider value within the limits.
bool within_limits(const ConstantDefinition& def, const ConstantValue& value);

// The bytes, one per address, that the constant's editor writes for `value`
// when the unit holds `stored`: a setting as 1 or 0, a signed value in its
// byte form (a slider left where it stood keeps its byte), and the value
// byte of a switched slider even for the first setting, as the editor shows
// it (the default's in place of a value out of range).
std::vector<uint8_t> encode_value(const ConstantDefinition& def, const ConstantValue& value,
                                  std::span<const uint8_t> stored);

// The editor window's own steps. The window holds a byte per address, what
// its Write writes: the stored bytes until the window changes them.

// The bytes once the window has shown `held`: a slider value outside the
// limits replaced by the byte of the value shown in its place (the default,
// or the limit nearest to it); every other byte as held. A setting byte
// becomes 1 or 0 only when a setting is chosen (encode_value).
std::vector<uint8_t> shown_bytes(const ConstantDefinition& def, std::span<const uint8_t> held);
// A slider value outside the limits: the editor says so and shows the
// default in its place.
bool slider_out_of_range(const ConstantDefinition& def, std::span<const uint8_t> held);
// The bytes once the slider moved to `number` (the window's own moves too):
// the value byte is the number's byte form, 0 as 0x00 also where 0x80
// stood; the other bytes as held.
std::vector<uint8_t> slider_moved(const ConstantDefinition& def, std::span<const uint8_t> held,
                                  int number);

// The value as `get` prints it and `set` takes it: bits as eight binary
// digits (bit 7 first), a signed number, "first" or "second" (a switched
// slider's followed by its number).
std::string format_value(const ConstantDefinition& def, const ConstantValue& value);
// A setting byte outside the constant's choices (neither 1 nor 0, as an
// unprogrammed 0xFF): "FF: no setting", which the editors would show as the
// first setting. Empty when the byte is a choice, or the kind has no
// setting.
std::string no_setting_text(const ConstantDefinition& def, std::span<const uint8_t> stored);
// The stored value as `get` prints it: format_value() of the decoded
// value, a setting byte outside the choices named as such ("FF: no
// setting"; a switched slider's followed by its number: "FF: no setting,
// -5").
std::string format_stored_value(const ConstantDefinition& def, std::span<const uint8_t> stored);
// "-50..50" for the sliders, empty for the others.
std::string format_limits(const ConstantDefinition& def);
// The value in words for a person (Windows-1252): the set bits' names, the
// setting's first line.
std::string describe_value(const ConstantDefinition& def, const ConstantValue& value);

// Parses the words of a new value, starting from `current`: what
// format_value gives; for bits exactly eight binary digits (0b allowed) or
// changes "+name"/"-name" (a bit's name, exact case first, else case
// ignored; or its number 0..7, refused when it is another bit's name); for
// a setting also its first line (case ignored), and for a
// switched slider the number may be left out (it stays). Words are UTF-8.
// False with `error` for words that say no value; limits are not checked.
bool parse_value(const ConstantDefinition& def, const std::vector<std::string>& words,
                 const ConstantValue& current, ConstantValue& value, std::string& error);

// Whether the constant is of editor kind `kind`.
inline bool is_kind(const ConstantDefinition& def, EditorKind kind) {
  return def.kind && def.kind->kind == kind;
}

// "bit switches (D8LR)" and the like, for a person; the type itself for one
// without an editor.
std::string kind_text(const ConstantDefinition& def);

}  // namespace vantrel
