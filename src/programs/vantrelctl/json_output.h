#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/definitions/const_file.h"
#include "core/info/device_info.h"
#include "programs/vantrelctl/constants_report.h"

namespace vantrel::cli {

// One JSON document, written as it is built, two blanks of indent a level.
// Strings come in as the unit's and the files' Windows-1252 text and go out
// as UTF-8 with every control character escaped. The caller keeps the
// nesting right; keys are the program's own words.
class JsonWriter {
 public:
  // A compact writer puts the document on one line, without blanks.
  explicit JsonWriter(bool compact = false) : compact_(compact) {}
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The key of the next value inside an object.
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view cp1252_text);
  // A text already in UTF-8 (a line vantrelctl printed).
  JsonWriter& utf8_string(std::string_view utf8_text);
  JsonWriter& number(long long value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  // The document, ended by a line end.
  std::string text() const { return out_ + "\n"; }
  // The text written since the last take, handed over so that a long
  // document can be written out piece by piece; the nesting goes on.
  std::string take() { return std::exchange(out_, {}); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> has_items_;  // per open level: a value written already
  bool after_key_ = false;
  bool compact_ = false;
};

// A Windows-1252 text as the inside of a JSON string: UTF-8, with '"', '\'
// and every C0 and C1 control character and DEL escaped.
std::string json_string_body(std::string_view cp1252_text);

// The same for a text in UTF-8.
std::string json_utf8_body(std::string_view utf8_text);

// Writes the document to standard output.
void print_json(const JsonWriter& json);

// info --json: the unit's texts, whether its application is valid, and the
// error code with its meaning.
JsonWriter info_json(const VersionInfo& info, uint8_t error_code);

// One constant of constants --json: name, kind, and the rest of the line
// describe_constant gave, whether it could be decoded; then as numbers its
// addresses, the unit's bytes, the value decoded (bits, first_setting,
// number), a slider's limits, and whether the value is out of range.
void constant_json(JsonWriter& json, const Definitions& defs, int index,
                   const ConstantReport& report);

}  // namespace vantrel::cli
