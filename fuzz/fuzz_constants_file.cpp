// The constants file reader's check and records on any file, held against a
// plain reading of every line.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/transfer/constants_file.h"
#include "core/transfer/hex_file.h"
#include "core/transfer/text_file.h"

namespace {

using namespace vantrel;

void check(bool claim) {
  if (!claim) std::abort();
}

int byte_at(std::string_view line, std::size_t at) {
  return hex_digit(line[at]) * 16 + hex_digit(line[at + 1]);
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// An address as the log shows it, read back.
long address_value(const std::string& text) {
  check(text.size() >= 4 && text.size() <= 5);
  long value = 0;
  for (char c : text) {
    check(hex_digit(c) >= 0 && !(c >= 'a' && c <= 'f'));
    value = value * 16 + hex_digit(c);
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ConstantsParse parse = parse_constants_text(text);
  check(parse.ok() == parse.fault.empty());
  if (!parse.ok()) check(parse.entries.empty());

  // Walk the lines again and match every entry the parse gave.
  LineReader lines(text);
  std::string_view line;
  std::size_t next = 0;
  bool ended = false;
  bool creator = false, application = false;
  std::size_t records = 0, data_records = 0;
  while (lines.next(line)) {
    const std::size_t number = lines.line_number();
    if (line.size() >= 9 && line[8] == '1') {
      ended = true;
      break;
    }
    if (line.empty() || line[0] != ':') {
      creator = creator || line == kConstantsCreatorLine;
      application = application || line.substr(0, 14) == "Application - ";
      if (!parse.ok()) continue;
      check(next < parse.entries.size());
      const ConstantsEntry& e = parse.entries[next++];
      check(e.kind == ConstantsEntry::Kind::text && e.line == number);
      check(e.text.data() == line.data() && e.text.size() == line.size());
      continue;
    }
    while (line.back() == ' ' || line.back() == '\t') line.remove_suffix(1);
    bool malformed = line.size() < 11 || line.size() % 2 == 0;
    for (std::size_t i = 1; i < line.size(); ++i) malformed = malformed || hex_digit(line[i]) < 0;
    malformed = malformed || line.size() != 11 + 2 * static_cast<std::size_t>(byte_at(line, 1));
    if (malformed) {
      check(parse.fault_line == number);
      return 0;
    }
    ++records;
    data_records += byte_at(line, 7) == 0x03;
    if (!parse.ok()) continue;
    const int count = byte_at(line, 1);
    const long address = byte_at(line, 3) * 256L + byte_at(line, 5);
    if (byte_at(line, 7) != 0x03) {
      check(next < parse.entries.size());
      const ConstantsEntry& e = parse.entries[next++];
      check(e.kind == ConstantsEntry::Kind::other_record && e.line == number);
      check(e.address == address && e.text == line);
      check(address_value(address_text(e.address)) == e.address);
      continue;
    }
    for (int i = 0; i < count; ++i) {
      check(next < parse.entries.size());
      const ConstantsEntry& e = parse.entries[next++];
      check(e.kind == ConstantsEntry::Kind::byte && e.line == number);
      check(e.address == address + i && e.address <= 0xFFFF + 0xFE);
      check(e.value == byte_at(line, 9 + 2 * static_cast<std::size_t>(i)));
      check(e.text.size() == 2 && inside(e.text, text));
      check(address_value(address_text(e.address)) == e.address);
    }
  }
  // Without its end record the file is cut short after its last line.
  if (!ended) {
    check(!parse.ok() && parse.fault_line == std::max<std::size_t>(lines.line_number(), 1));
    return 0;
  }
  // Without a constants record the file is refused at its end record,
  // unless it is the header of an empty area and no record at all.
  if (data_records == 0 && !(records == 0 && creator && application)) {
    check(!parse.ok() && parse.fault_line == lines.line_number());
    return 0;
  }
  // A malformed line was found where the plain reading finds one, or none.
  check(parse.ok() && parse.data_records == data_records);
  check(next == parse.entries.size());
  return 0;
}
