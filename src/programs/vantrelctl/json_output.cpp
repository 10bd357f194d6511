/*
 * Builds JSON text by appending to one string, and fills such documents with a unit's version
 * information and its constants. Keys, scalars and opening brackets first go through before_value,
 * which settles comma, line break and indent from a stack holding one flag per open level. Text is
 * converted to UTF-8 and escaped before it is quoted. Nothing checks the nesting, so begin and end
 * calls must pair up, and inside an object each value needs its key first.
 */
#include "programs/vantrelctl/json_output.h"

#include <cstdio>

#include "core/common/text.h"

namespace vantrel::cli {

// The conversion has to come first: in Windows-1252 the bytes C2 80 are two printable characters,
// but the escaper would read them as the control character U+0080.
std::string json_string_body(std::string_view cp1252_text) {
  return json_utf8_body(cp1252_to_utf8(cp1252_text));
}

std::string json_utf8_body(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Zero after the last byte, so a C2 at the very end matches no C1 pair and is copied as it is.
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    unsigned escaped = 0x100;  // none
    if (c < 0x20 || c == 0x7F) escaped = c;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) escaped = next;  // C1, U+0080-U+009F
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (escaped < 0x100) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", escaped);
      out += code;
      if (c == 0xC2) ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void JsonWriter::before_value() {
  // The key already wrote the comma and indent, so its value follows directly. In {"a":1,"b":2}
  // the comma comes from key("b"), not from the 2.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (compact_) return;
  out_ += '\n';
  out_.append(2 * has_items_.size(), ' ');
}

void JsonWriter::open(char bracket) {
  // Must run before the push: the comma and the flag belong to the enclosing level, not the new
  // one.
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

void JsonWriter::close(char bracket) {
  // Needs an open level. The flag is read before the pop and the indent computed after it, so the
  // bracket lines up with the outer level; an empty array stays "[]".
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items && !compact_) {
    out_ += '\n';
    out_.append(2 * has_items_.size(), ' ');
  }
  out_ += bracket;
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  out_ += '"' + json_string_body(name) + (compact_ ? "\":" : "\": ");
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view cp1252_text) {
  before_value();
  out_ += '"' + json_string_body(cp1252_text) + '"';
  return *this;
}

JsonWriter& JsonWriter::utf8_string(std::string_view utf8_text) {
  before_value();
  out_ += '"' + json_utf8_body(utf8_text) + '"';
  return *this;
}

JsonWriter& JsonWriter::number(long long value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter info_json(const VersionInfo& info, uint8_t error_code) {
  JsonWriter json;
  json.begin_object();
  json.key("monitor_version").string(info.monitor_version);
  json.key("application").string(info.application);
  json.key("application_valid").boolean(info.application_valid);
  json.key("serial_number").string(info.serial_number);
  // Widened to long long on the way in, so the byte prints as digits, not as a character.
  json.key("error_code").number(error_code);
  // The meaning without the blank the text line puts before it.
  std::string meaning = error_code_text(error_code);
  if (meaning.starts_with(' ')) meaning.erase(0, 1);
  json.key("error_text").string(meaning);
  return json.end_object();
}

void constant_json(JsonWriter& json, const Definitions& defs, int index,
                   const ConstantReport& report) {
  const std::string& name = defs.function_names[static_cast<std::size_t>(index)];
  const std::string& kind = defs.function_types[static_cast<std::size_t>(index)];
  const std::string& line = report.line;
  // For name "Idle" and kind "slider" this is 4 + 2 + 6 + 1 = 13, the offset where the value
  // starts.
  const std::size_t prefix = name.size() + 2 + kind.size() + 1;  // "name: kind "
  json.begin_object();
  json.key("name").string(name);
  json.key("kind").string(kind);
  // A line that ends at or before the prefix gives an empty value; substr would throw if the
  // offset lay past the end.
  json.key("value").string(line.size() > prefix ? line.substr(prefix) : "");
  json.key("readable").boolean(report.readable);
  if (report.readable) {
    const ConstantDefinition& def = report.def;
    json.key("addresses").begin_array();
    for (int16_t address : def.addresses) json.number(address);
    json.end_array();
    json.key("bytes").begin_array();
    for (uint8_t byte : report.bytes) json.number(byte);
    json.end_array();
    if (is_kind(def, EditorKind::bit_switches)) json.key("bits").number(report.value.bits);
    if (is_kind(def, EditorKind::switched_slider) || is_kind(def, EditorKind::picture_choice))
      json.key("first_setting").boolean(report.value.first_setting);
    if (def.kind->has_slider()) {
      json.key("number").number(report.value.number);
      json.key("minimum").number(def.limits.minimum);
      json.key("maximum").number(def.limits.maximum);
    }
    json.key("out_of_range").boolean(report.out_of_range);
  }
  json.end_object();
}

void print_json(const JsonWriter& json) {
  const std::string text = json.text();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace vantrel::cli
