/*
 * Converts between the constants area of a unit's EEPROM and the text of a constants file. A save
 * checks the area against the address limit, reads the whole area from the unit, and only then
 * builds the text and writes it to disk. A load goes the other way: the text is parsed up to its
 * end marker and judged as a whole, and the unit is written only when the parse has no fault.
 * Parsed entries are views into the text they came from, so that text must stay alive and unmoved
 * while they are used.
 */
#include "core/transfer/constants_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/common/hex.h"
#include "core/common/message.h"
#include "core/common/text.h"
#include "core/transfer/hex_file.h"
#include "core/transfer/paced_log.h"
#include "core/transfer/text_file.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr uint8_t kDataRecord = 0x03;

std::string summary(const char* done, const char* failed, int errors) {
  return errors == 0 ? std::string(done) + "  Errors = 0"
                     : std::string(failed) + "  Errors = " + number_text(errors);
}

// The bytes 12 AB at address 0x0100 become ":0201000312ABFF". The count field is a single byte, so
// a record can carry at most 255 bytes; the caller here passes no more than 16.
void append_record(std::string& out, int address, std::span<const uint8_t> bytes) {
  out += ':';
  out += byte_to_hex(static_cast<uint8_t>(bytes.size()));
  out += word_to_hex(address);
  out += "03";
  for (uint8_t b : bytes) out += byte_to_hex(b);
  out += "FF";
  out += kCrLf;
}

// Both characters must already be known to be hex digits, since hex_digit gives a negative number
// for anything else. "2F" gives 2 * 16 + 15 = 47.
int pair_value(std::string_view two) {
  return hex_digit(two[0]) * 16 + hex_digit(two[1]);
}

// What is malformed about a record line, if anything.
HexFault record_fault(std::string_view line) {
  // The digits are checked before the length, because the length check decodes the count field
  // with pair_value.
  for (std::size_t i = 1; i < line.size(); ++i)
    if (hex_digit(line[i]) < 0) return HexFault::not_hex;
  // The 11 characters besides the data are the colon, two for the count, four for the address, two
  // for the type and two for the checksum field. A count of "10" means 16 bytes, so the line must
  // be 11 + 32 = 43 characters long.
  if (line.size() < 3 || line.size() != 11 + 2 * std::size_t(pair_value(line.substr(1, 2))))
    return HexFault::length;
  return HexFault::none;
}

}  // namespace

// 0x10005 gives the high byte "01", which loses its leading zero, and then "0005": "10005".
std::string address_text(long address) {
  if (address <= 0xFFFF) return word_to_hex(static_cast<int>(address));
  std::string high = byte_to_hex(static_cast<uint8_t>(address >> 16));
  if (high[0] == '0') high.erase(0, 1);
  return high + word_to_hex(static_cast<int>(address & 0xFFFF));
}

std::string constants_file_text(const ConstantsArea& area, std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(160 + bytes.size() * 2 + bytes.size() / 16 * 15);
  out.append(kConstantsCreatorLine).append(kCrLf);
  out.append(kConstantsNoticeLine).append(kCrLf);
  out.append("Application - ").append(area.application).append(kCrLf).append(kCrLf);
  int address = area.start;
  const std::size_t full = bytes.size() / 16;
  for (std::size_t group = 0; group < full; ++group, address += 16)
    append_record(out, address, bytes.subspan(group * 16, 16));
  // The loop has already moved the address past the full groups: 20 bytes from 0x0100 give a
  // record of 16 at 0x0100 and one of 4 at 0x0110.
  if (bytes.size() % 16) append_record(out, address, bytes.subspan(full * 16));
  out.append(kConstantsEndRecord).append(kCrLf);
  return out;
}

ConstantsArea constants_area(const Definitions& defs) {
  return {defs.const_start, defs.const_size, defs.def_application};
}

// With a start of 0x0100 and a limit of 0x0200, a size of 0x0100 passes (last address 0x01FF) and
// 0x0101 is refused. A refused area, a failed write and a finished save all end in the same
// summary line, with an error count of 1 or 0.
ConstantsSave save_constants(const fs::path& path, const ConstantsArea& area, int address_limit,
                             LogSink& sink, Connection& conn) {
  ConstantsSave result;
  OperationLog log(sink, kSaveConstantsCaption);
  log.line("Saving constants to file...");
  log.show();
  // The sum is one past the last address: an area ending at the limit itself
  // is refused. A negative start lies outside the area as well.
  if (area.start < 0 || area.start + area.size > address_limit) {
    log.line("Error - Address range beyond user application area");
    result.errors = 1;
  } else {
    // Everything is read before the file is touched, so a unit lost half-way
    // leaves no trace on disk.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max(area.size, 0)));
    PacedLog paced(log, bytes.size(), "bytes");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = read_eeprom_byte(static_cast<int16_t>(area.start + static_cast<int>(i)), conn);
      paced.step();
    }
    std::string error;
    if (write_file_safely(path, constants_file_text(area, bytes), FileAccess::keep, error)) {
      result.saved = true;
    } else {
      log.line("Error - " + error);
      result.errors = 1;
    }
    paced.finish(result.saved);
  }
  log.summary(summary("Save complete.", "Save failed.", result.errors));
  return result;
}

// A data record is split into one entry per byte, so callers can treat bytes singly. Each fault
// clears the entries gathered so far: a caller gets the whole file or nothing of it.
ConstantsParse parse_constants_text(std::string_view text) {
  ConstantsParse parse;
  LineReader lines(text);
  std::string_view line;
  bool ended = false;
  bool creator = false, application = false;
  std::size_t records = 0;
  while (lines.next(line)) {
    const std::size_t number = lines.line_number();
    // Index 8 is the last digit of the type field, '1' in an end record and '3' in a data record.
    // The test comes before the others, so a text line with '1' there ends the reading too, and
    // nothing after it is looked at.
    if (line.size() >= 9 && line[8] == '1') {  // the end marker, ":00000001FF" or any such
      ended = true;
      break;
    }
    if (line.empty() || line[0] != ':') {
      creator = creator || line == kConstantsCreatorLine;
      application = application || line.starts_with(kApplicationLinePrefix);
      parse.entries.push_back({ConstantsEntry::Kind::text, line, 0, 0, number});
      continue;
    }
    // Blanks and tabs after the checksum field are no part of the record.
    while (line.back() == ' ' || line.back() == '\t') line.remove_suffix(1);
    // Past this check the line has at least 11 characters, all hex digits after the colon, so the
    // fixed fields below can be cut out and decoded without further tests.
    if (const HexFault fault = record_fault(line); fault != HexFault::none) {
      parse.fault_line = number;
      parse.fault = hex_fault_text(fault);
      parse.entries.clear();
      return parse;
    }
    ++records;
    const std::size_t count = static_cast<std::size_t>(pair_value(line.substr(1, 2)));
    const long address = pair_value(line.substr(3, 2)) * 256L + pair_value(line.substr(5, 2));
    if (pair_value(line.substr(7, 2)) != kDataRecord) {
      parse.entries.push_back({ConstantsEntry::Kind::other_record, line, address, 0, number});
      continue;
    }
    ++parse.data_records;
    // Data starts at index 9, two characters per byte. The sum is kept in a long, so two bytes at
    // FFFF get the addresses FFFF and 10000 instead of wrapping to 0, and a load's limit test sees
    // the true address.
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view digits = line.substr(9 + 2 * i, 2);
      parse.entries.push_back({ConstantsEntry::Kind::byte, digits, address + static_cast<long>(i),
                               static_cast<uint8_t>(pair_value(digits)), number});
    }
  }
  if (!ended) {
    // Cut short anywhere, or no constants file at all: nothing of it is used.
    parse.fault_line = std::max<std::size_t>(lines.line_number(), 1);
    // The line reported is at least 1 even for an empty text, because ok() takes a fault line of 0
    // to mean no fault.
    parse.fault = hex_fault_text(HexFault::cut_short);
    parse.entries.clear();
  } else if (parse.data_records == 0 && !(records == 0 && creator && application)) {
    // A firmware image or a bare end record: nothing in it is a constant.
    parse.fault_line = lines.line_number();
    parse.fault = "the file holds no constants records";
    parse.entries.clear();
  }
  return parse;
}

ConstantsLoad load_constants(const fs::path& path, int address_limit, LogSink& sink,
                             Connection& conn) {
  std::string text, error;
  if (!read_whole_file(path, kMaxConstantsFileSize, text, error)) {
    show_message(error);
    return {};
  }
  return load_constants_text(display_name(path), text, address_limit, sink, conn);
}

ConstantsLoad load_constants_text(std::string_view name, std::string_view text, int address_limit,
                                  LogSink& sink, Connection& conn) {
  ConstantsLoad result;
  load_constants_text(name, text, address_limit, sink, conn, result);
  return result;
}

void load_constants_text(std::string_view name, std::string_view text, int address_limit,
                         LogSink& sink, Connection& conn, ConstantsLoad& result) {
  // The temporary parse lives until this call returns, and its views point into the caller's text.
  load_constants_parsed(name, parse_constants_text(text), address_limit, sink, conn, result);
}

void load_constants_parsed(std::string_view name, const ConstantsParse& parse, int address_limit,
                           LogSink& sink, Connection& conn, ConstantsLoad& result) {
  // Cleared first so that counts from an earlier load in the same object do not carry over.
  result = ConstantsLoad();
  result.readable = true;
  OperationLog log(sink, kLoadConstantsCaption);
  log.line("Writing constants to EEPROM...");
  log.show();
  if (!parse.ok()) {
    log.line(constants_fault_message(name, parse));
    log.line("Nothing was written.");
    result.refused = true;
    result.errors = 1;
    log.summary(summary("Loading complete.", "Loading failed.", result.errors));
    return;
  }

  std::size_t bytes = 0;
  // The comparison adds 1 for a byte entry and 0 for others. Bytes above the limit are included,
  // as they also take a step in the loop below.
  for (const ConstantsEntry& e : parse.entries) bytes += e.kind == ConstantsEntry::Kind::byte;
  PacedLog paced(log, bytes, "bytes");
  std::string entry;
  for (const ConstantsEntry& e : parse.entries) {
    switch (e.kind) {
      case ConstantsEntry::Kind::text:
        log.line(e.text);
        break;
      case ConstantsEntry::Kind::other_record:
        log.line("Invalid record type at address - " + address_text(e.address) +
                 "skipping entire record");
        paced.show();
        break;
      case ConstantsEntry::Kind::byte:
        // The limit itself may be written: with a limit of 0x01FF, 0x01FF goes to the unit and
        // 0x0200 is refused. A refused byte does not stop the load; the rest are still written,
        // and the summary then says the load failed.
        if (e.address > address_limit) {
          log.line("Error writing to out of range address - " + address_text(e.address));
          ++result.errors;
        } else {
          write_eeprom_byte(static_cast<int16_t>(e.address), e.value, conn);
          // Counted only after the write has returned, so a caller holding `result` never sees a
          // byte whose write did not complete.
          ++result.bytes;
          entry.assign("Writing ").append(e.text).append(" to address - ");
          entry.append(word_to_hex(static_cast<int>(e.address)));
          log.line(entry);
        }
        paced.show();
        paced.step();
        break;
    }
  }
  paced.finish(result.errors == 0);
  // What a save of an empty area writes.
  if (parse.data_records == 0) log.line("Nothing to load: the file holds no records.");
  log.summary(summary("Loading complete.", "Loading failed.", result.errors));
}

// "backup" becomes "backup.cst", while "unit1.2" stays as it is because ".2" counts as an
// extension. A path ending in a separator has no file name and is left alone.
fs::path constants_file_path(fs::path chosen) {
  if (chosen.has_filename() && !chosen.has_extension()) chosen += ".cst";
  return chosen;
}

std::string constants_fault_message(std::string_view name, const ConstantsParse& parse) {
  return "Error in file " + std::string(name) + " at line " + std::to_string(parse.fault_line) +
         " - " + parse.fault;
}

// `parse` is left untouched when the file cannot be read. Afterwards `text` must not be changed or
// moved while `parse` is in use.
bool read_constants_file(const std::filesystem::path& path, std::string& text,
                         ConstantsParse& parse, std::string& error) {
  if (!read_whole_file(path, kMaxConstantsFileSize, text, error)) return false;
  parse = parse_constants_text(text);
  if (parse.ok()) return true;
  error = constants_fault_message(display_name(path), parse);
  return false;
}

}  // namespace vantrel
