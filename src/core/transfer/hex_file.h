#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/hex.h"

namespace vantrel {

// Intel HEX application images, as the firmware loader reads them. A line
// whose first character is ':' is a record line; every other line is text
// the loader passes to its log. The first record of type 01 ends the image;
// nothing after it is looked at.

// The unit takes a record of at most this many data bytes in one command;
// longer data records go out in pieces of kRecordPiece bytes.
inline constexpr std::size_t kRecordPiece = 16;

enum class HexFault {
  none,
  not_hex,      // a character after the ':' is no hex digit
  length,       // the line's length disagrees with its byte count
  checksum,     // the checksum does not match
  record_type,  // a record type other than 00-05
  too_long,     // more than 18 data bytes in a record other than a data record
  past_ffff,    // a long data record whose pieces would pass address FFFF
  cut_short,    // records but no end-of-file record
  no_records,   // not one record, not even the end-of-file record
  utf16,        // UTF-16 text, which holds no record the loader can read
  overlap,      // a data record's bytes overlap those of an earlier one
};

// What a fault means, in words for the log.
std::string hex_fault_text(HexFault fault);

struct AddressRange {
  uint64_t first;
  uint64_t last;  // inclusive
};

// The result of checking a HEX text up to its end-of-file record.
struct HexCheck {
  HexFault fault = HexFault::none;
  std::size_t fault_line = 0;  // 1-based; for cut_short the file's last line

  std::size_t records = 0;     // record lines before the end-of-file record
  std::size_t commands = 0;    // 'F' commands that loading them takes
  std::size_t data_bytes = 0;  // bytes carried by data records (type 00)
  bool end_record = false;
  // Where the data records' bytes go, with the bases of the extended address
  // records (02, 04) applied; in rising order, touching runs merged.
  std::vector<AddressRange> ranges;

  bool ok() const { return fault == HexFault::none; }
};

// Checks every record line up to the end-of-file record in one pass over the
// text, stopping at the first fault. Reads the text as image_text gives it.
// A file without a single record, not even the end-of-file record, holds
// nothing the user can have meant to load. Data records are sent once each:
// a byte that an earlier record has written is a fault.
HexCheck check_hex_text(std::string_view text);

// The text as the loader reads it: without a UTF-8 byte-order mark at its
// start and without the end mark (without_end_mark).
std::string_view image_text(std::string_view text);

// The text without the Ctrl-Z characters that end it: DOS tools mark the end
// of a text file with one, after the last line end or right after the last
// line, and it is no part of the image.
std::string_view without_end_mark(std::string_view text);

// The application an image holds, as the unit names it once loaded: the
// unit reads its application from the header at flash address 1000 ("VNTR",
// a status byte, the name's length, at most 21, and the name). None when the
// image does not write that header whole. Only for a text check_hex_text
// has passed.
inline constexpr uint32_t kApplicationHeaderAddress = 0x1000;
std::optional<std::string> hex_application(std::string_view text);

// One record line, decoded. Only for lines check_hex_text has passed.
struct HexRecord {
  uint8_t count = 0;
  uint16_t address = 0;
  uint8_t type = 0;
  uint8_t data[255] = {};
};
void decode_hex_record(std::string_view line, HexRecord& record);

}  // namespace vantrel
