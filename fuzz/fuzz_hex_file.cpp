// The firmware file check and record decoding on any file. The check is
// written for speed; it is held against a plain reading of every line, and
// each claim it makes about the file against the records the loader would
// decode from the lines it passed.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/comm/commands.h"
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

// What is wrong with one record line, tested in the order the user is told.
HexFault plain_fault(std::string_view line) {
  for (std::size_t i = 1; i < line.size(); ++i)
    if (hex_digit(line[i]) < 0) return HexFault::not_hex;
  if (line.size() < 11 || line.size() % 2 == 0 ||
      line.size() != 11 + 2 * static_cast<std::size_t>(byte_at(line, 1)))
    return HexFault::length;
  int sum = 0;
  for (std::size_t i = 1; i < line.size(); i += 2) sum += byte_at(line, i);
  if (sum % 256) return HexFault::checksum;
  if (byte_at(line, 7) > 5) return HexFault::record_type;
  return HexFault::none;
}

struct Plain {
  HexFault fault = HexFault::none;
  std::size_t fault_line = 0;
  std::size_t records = 0, commands = 0, data_bytes = 0;
  bool end_record = false;
  std::vector<AddressRange> ranges;
};

bool utf16(std::string_view text) {
  return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
         (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'));
}

// A zero byte beside a CR or LF.
bool utf16_line_end(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const bool end = text[i] == '\r' || text[i] == '\n';
    const bool next_end = text[i + 1] == '\r' || text[i + 1] == '\n';
    if ((end && text[i + 1] == '\0') || (next_end && text[i] == '\0')) return true;
  }
  return false;
}

// The file read line by line as the loader reads it.
Plain plain_check(std::string_view text) {
  Plain p;
  if (utf16(text)) {
    p.fault = HexFault::utf16;
    p.fault_line = 1;
    return p;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = without_end_mark(text);
  LineReader lines(text);
  std::string_view line;
  uint64_t base = 0;
  std::vector<std::size_t> range_lines;  // the line of each of p.ranges
  auto fail = [&](HexFault fault) {
    p.fault = fault;
    p.fault_line = lines.line_number();
    return p;
  };
  while (lines.next(line)) {
    if (line.empty() || line[0] != ':') continue;
    if (const HexFault fault = plain_fault(line); fault != HexFault::none) return fail(fault);
    HexRecord r;
    decode_hex_record(line, r);
    check(r.count == byte_at(line, 1));
    check(r.address == byte_at(line, 3) * 256 + byte_at(line, 5));
    check(r.type == byte_at(line, 7));
    for (int i = 0; i < r.count; ++i) check(r.data[i] == byte_at(line, 9 + 2 * std::size_t(i)));
    if (r.type == 0x01) {
      p.end_record = true;
      break;
    }
    ++p.records;
    if (r.type == 0x00 && r.address + r.count > 0x10000) return fail(HexFault::past_ffff);
    if (r.count > kMaxRecordData) {
      if (r.type != 0x00) return fail(HexFault::too_long);
      p.commands += (r.count + kRecordPiece - 1) / kRecordPiece;
    } else {
      ++p.commands;
    }
    if (r.type == 0x00) {
      p.data_bytes += r.count;
      if (r.count) {
        p.ranges.push_back({base + r.address, base + r.address + r.count - 1});
        range_lines.push_back(lines.line_number());
      }
    } else if ((r.type == 0x02 || r.type == 0x04) && r.count == 2) {
      const uint64_t value = uint64_t{r.data[0]} << 8 | r.data[1];
      base = r.type == 0x02 ? value << 4 : value << 16;
    }
  }
  if (!p.end_record) {
    const bool utf16_text = p.records == 0 && utf16_line_end(text);
    p.fault = utf16_text      ? HexFault::utf16
              : p.records > 0 ? HexFault::cut_short
                              : HexFault::no_records;
    p.fault_line = utf16_text ? 1 : std::max<std::size_t>(lines.line_number(), 1);
    return p;
  }
  // The first data record that shares a byte with an earlier one.
  for (std::size_t i = 0; i < p.ranges.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (p.ranges[i].first <= p.ranges[j].last && p.ranges[j].first <= p.ranges[i].last) {
        p.fault = HexFault::overlap;
        p.fault_line = range_lines[i];
        return p;
      }
  // Every address once, in rising order, touching runs joined.
  std::sort(p.ranges.begin(), p.ranges.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
  std::vector<AddressRange> merged;
  for (const AddressRange& r : p.ranges) {
    if (!merged.empty() && r.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, r.last);
    else
      merged.push_back(r);
  }
  p.ranges = merged;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const HexCheck fast = check_hex_text(text);
  const Plain plain = plain_check(text);
  check(fast.fault == plain.fault);
  check(fast.fault_line == plain.fault_line);
  check(!hex_fault_text(fast.fault).empty());
  if (!fast.ok()) return 0;
  check(fast.end_record == plain.end_record);
  check(fast.records == plain.records);
  check(fast.commands == plain.commands);
  check(fast.data_bytes == plain.data_bytes);
  check(fast.ranges.size() == plain.ranges.size());
  for (std::size_t i = 0; i < fast.ranges.size(); ++i) {
    check(fast.ranges[i].first == plain.ranges[i].first);
    check(fast.ranges[i].last == plain.ranges[i].last);
  }
  return 0;
}
