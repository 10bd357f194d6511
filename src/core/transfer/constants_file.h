#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/definitions/const_file.h"

namespace vantrel {

// Constants files (.cst) hold a copy of the constants area of the EEPROM:
// three header lines and an empty line, records shaped like Intel HEX lines
// (type 03 carries the data, FF stands in the checksum field), and an end
// record. Written with CR LF line ends everywhere; read with any line ends.

inline constexpr const char* kConstantsCreatorLine = "Constants file created by Vantrel";
inline constexpr const char* kConstantsNoticeLine =
    "This file holds a copy of the constants area of an MRZ-3 EEPROM.";
inline constexpr const char* kConstantsEndRecord = ":00000001FF";
inline constexpr std::string_view kApplicationLinePrefix = "Application - ";
inline constexpr const char* kSaveConstantsCaption = "Saving Constants";
inline constexpr const char* kLoadConstantsCaption = "Loading Constants";

// The area a definitions file describes.
struct ConstantsArea {
  int start = 0;
  int size = 0;
  std::string application;
};

// The area the definitions of the unit's application describe.
ConstantsArea constants_area(const Definitions& defs);

// The whole file for `bytes`, the area's bytes in address order.
std::string constants_file_text(const ConstantsArea& area, std::span<const uint8_t> bytes);

struct ConstantsSave {
  int errors = 0;
  bool saved = false;  // the file now holds the area
};

// Reads the area from the unit and writes it to `path`. The area must end
// below `address_limit` (one past its last address may equal the limit). The
// file is written beside the target under another name and put in its place
// only once complete, so a failed save leaves an earlier file as it was.
ConstantsSave save_constants(const std::filesystem::path& path, const ConstantsArea& area,
                             int address_limit, LogSink& sink, Connection& conn);

// One line of a constants file as the reader sees it. Views point into the
// parsed text.
struct ConstantsEntry {
  enum class Kind {
    text,          // a line that is no record: copied to the log
    other_record,  // a record of a type other than 03: skipped
    byte,          // one data byte of a type 03 record
  };
  Kind kind = Kind::text;
  std::string_view text;  // the line, or the byte's two characters as spelt
  long address = 0;       // the record's address, or the byte's; never wraps
  uint8_t value = 0;
  std::size_t line = 0;  // 1-based
};

struct ConstantsParse {
  std::vector<ConstantsEntry> entries;  // in file order, up to the end marker
  std::size_t fault_line = 0;           // the first malformed record line, 0 when none
  std::string fault;                    // why it is malformed
  std::size_t data_records = 0;         // records of type 03, the constants

  bool ok() const { return fault_line == 0; }
};

// Reads the lines up to the end marker (a line whose 9th character is '1'),
// checking every record line's form: hex digits of either case and a length
// that agrees with the count, blanks and tabs after it ignored. The checksum
// field is not read. A text without the end marker is cut short. A text
// without a single type 03 record (a firmware image, a bare end record) is
// refused too, unless it is what a save of an empty area writes: the creator
// line, an "Application - " line and no record at all.
ConstantsParse parse_constants_text(std::string_view text);

// "Error in file NAME at line N - FAULT": a malformed file, as a load logs it.
std::string constants_fault_message(std::string_view name, const ConstantsParse& parse);

// Reads the constants file at `path` into `text` and parses it (`parse`
// points into `text`, which must outlive it); false with the message
// (unreadable, or malformed as constants_fault_message says) when it cannot
// be used.
bool read_constants_file(const std::filesystem::path& path, std::string& text,
                         ConstantsParse& parse, std::string& error);

struct ConstantsLoad {
  int errors = 0;
  int bytes = 0;          // bytes written to the unit
  bool readable = false;  // false: the file could not be read, nothing shown or written
  bool refused = false;   // malformed: nothing written
};

// Writes the bytes of a constants file into the EEPROM, byte by byte, each
// logged; bytes above `address_limit` are refused and counted. A malformed
// file writes nothing; a file without records says there is nothing to load. A file that cannot be
// read is reported with show_message.
ConstantsLoad load_constants(const std::filesystem::path& path, int address_limit, LogSink& sink,
                             Connection& conn);
ConstantsLoad load_constants_text(std::string_view name, std::string_view text, int address_limit,
                                  LogSink& sink, Connection& conn);
// The same, keeping `result` current as the load goes: a failure that ends
// the program half-way (the unit lost) can still tell what was done.
void load_constants_text(std::string_view name, std::string_view text, int address_limit,
                         LogSink& sink, Connection& conn, ConstantsLoad& result);
// The same for a file already parsed (`parse` of the file `name`).
void load_constants_parsed(std::string_view name, const ConstantsParse& parse, int address_limit,
                           LogSink& sink, Connection& conn, ConstantsLoad& result);

// The file a save writes for the name chosen: ".cst" added to a name
// without an extension, so that a Load listing *.cst files finds it again.
std::filesystem::path constants_file_path(std::filesystem::path chosen);

// An address as the reader's log shows it: four hex digits, more above FFFF.
std::string address_text(long address);

}  // namespace vantrel
