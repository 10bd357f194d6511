#include "core/transfer/hex_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "core/comm/commands.h"

namespace vantrel {
namespace {

// Digit values of both cases; kBad marks every other character.
constexpr uint16_t kBad = 0x100;

struct DigitTable {
  uint16_t value[256] = {};
  constexpr DigitTable() {
    for (int c = 0; c < 256; ++c) {
      const int v = hex_digit(static_cast<char>(c));
      value[c] = v < 0 ? kBad : static_cast<uint16_t>(v);
    }
  }
};
constexpr DigitTable kDigits;

constexpr uint16_t digit_value(int c) {
  return kDigits.value[c & 0xFF];
}

// Every pair of characters, indexed by the two as they lie in memory (first
// character in the low byte): the byte they spell, or kBad. One look-up per
// byte and one test per record keep the check at memory speed. Made by the
// compiler: built at run time it cost every start of the program (each unit's
// process of a many-unit run) a fraction of a millisecond.
struct PairTable {
  uint16_t value[65536] = {};
  constexpr PairTable() {
    for (int first = 0; first < 256; ++first)
      for (int second = 0; second < 256; ++second) {
        // From the table of single digits: the compiler's evaluation steps
        // are limited, and the pair table takes most of them as it is.
        const uint16_t high = kDigits.value[first], low = kDigits.value[second];
        value[first | second << 8] =
            (high | low) & kBad ? kBad : static_cast<uint16_t>(high << 4 | low);
      }
  }
};
constexpr PairTable kPairs;

inline uint32_t pair_at(const unsigned char* p, uint32_t& bad) {
  const uint32_t v = kPairs.value[p[0] | p[1] << 8];
  bad |= v;
  return v;
}

inline bool is_digit(unsigned char c) {
  return !(digit_value(c) & kBad);
}

inline bool line_end_at(const unsigned char* s, std::size_t size, std::size_t pos) {
  return pos == size || s[pos] == '\r' || s[pos] == '\n';
}

std::size_t end_of_line(const unsigned char* s, std::size_t size, std::size_t pos) {
  while (pos < size && s[pos] != '\r' && s[pos] != '\n') ++pos;
  return pos;
}

std::size_t skip_line_end(const unsigned char* s, std::size_t size, std::size_t pos) {
  if (pos < size && s[pos++] == '\r' && pos < size && s[pos] == '\n') ++pos;
  return pos;
}

// Why a record line that did not pass the quick reading is bad, the checks in
// the order the user is told about them.
HexFault classify(const unsigned char* line, std::size_t length) {
  for (std::size_t i = 1; i < length; ++i)
    if (!is_digit(line[i])) return HexFault::not_hex;
  uint32_t bad = 0;
  if (length < 3 || length != 11 + 2 * pair_at(line + 1, bad)) return HexFault::length;
  uint32_t sum = 0;
  for (std::size_t i = 1; i < length; i += 2) sum += pair_at(line + i, bad);
  if (sum & 0xFF) return HexFault::checksum;
  if (pair_at(line + 7, bad) > 5) return HexFault::record_type;
  return HexFault::none;
}

void add_range(std::vector<AddressRange>& ranges, uint64_t first, uint64_t last) {
  if (!ranges.empty() && ranges.back().last + 1 == first)
    ranges.back().last = last;
  else
    ranges.push_back({first, last});
}

// Sorts and merges touching runs; false when two runs share a byte.
bool merge_ranges(std::vector<AddressRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
  bool apart = true;
  std::size_t out = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first <= ranges[out].last) apart = false;
    if (ranges[i].first <= ranges[out].last + 1)
      ranges[out].last = std::max(ranges[out].last, ranges[i].last);
    else
      ranges[++out] = ranges[i];
  }
  if (!ranges.empty()) ranges.resize(out + 1);
  return apart;
}

// The line of the first data record that overlaps an earlier one, in a text
// the quick pass has passed but for that. Slow, and only run when there is
// such a record.
std::size_t first_overlap_line(const unsigned char* s, std::size_t size) {
  std::map<uint64_t, uint64_t> written;  // first -> last
  uint64_t base = 0;
  std::size_t line = 0;
  HexRecord record;
  for (std::size_t pos = 0; pos < size;) {
    ++line;
    const std::size_t end = end_of_line(s, size, pos);
    if (s[pos] == ':') {
      decode_hex_record({reinterpret_cast<const char*>(s + pos), end - pos}, record);
      if (record.type == 0x01) break;
      const uint64_t first = base + record.address, last = first + record.count - 1;
      if (record.type == 0x00 && record.count) {
        auto next = written.upper_bound(first);
        if ((next != written.end() && next->first <= last) ||
            (next != written.begin() && std::prev(next)->second >= first))
          return line;
        written[first] = last;
      } else if ((record.type == 0x02 || record.type == 0x04) && record.count == 2) {
        const uint64_t value = record.data[0] << 8 | record.data[1];
        base = record.type == 0x02 ? value << 4 : value << 16;
      }
    }
    pos = skip_line_end(s, size, end);
  }
  return line;
}

// UTF-16 text, with its mark or without: every other byte of its ASCII
// characters is zero.
bool utf16_text(std::string_view text) {
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return true;
  return text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0');
}

// UTF-16 text that begins with a character beyond Latin-1 shows it only at
// its line ends: a zero byte beside every CR and LF. In such text no line
// begins with ':', so it would pass for a file without records.
bool utf16_line_ends(std::string_view text) {
  using namespace std::string_view_literals;
  for (std::string_view pair : {"\r\0"sv, "\0\r"sv, "\n\0"sv, "\0\n"sv})
    if (text.find(pair) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string hex_fault_text(HexFault fault) {
  switch (fault) {
    case HexFault::none:
      return "no fault";
    case HexFault::not_hex:
      return "characters other than hex digits";
    case HexFault::length:
      return "the line's length does not agree with its byte count";
    case HexFault::checksum:
      return "wrong checksum";
    case HexFault::record_type:
      return "record type other than 00 to 05";
    case HexFault::too_long:
      return "more than 18 data bytes in a record that is not a data record";
    case HexFault::past_ffff:
      return "the record's data would pass address FFFF";
    case HexFault::cut_short:
      return "no end-of-file record, the file is cut short";
    case HexFault::no_records:
      return "the file holds no records";
    case HexFault::utf16:
      return "the file is UTF-16 text; save it as ANSI or UTF-8 text";
    case HexFault::overlap:
      return "the record's data overlaps an earlier record's, flash is written only once";
  }
  return "unknown fault";
}

std::string_view without_end_mark(std::string_view text) {
  while (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  return text;
}

std::string_view image_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return without_end_mark(text);
}

HexCheck check_hex_text(std::string_view text) {
  HexCheck check;
  if (utf16_text(text)) {
    check.fault = HexFault::utf16;
    check.fault_line = 1;
    return check;
  }
  text = image_text(text);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
  std::size_t line = 0;
  uint64_t base = 0;  // set by extended address records

  auto fail = [&](HexFault fault) {
    check.fault = fault;
    check.fault_line = line;
    return check;
  };

  while (pos < size) {
    ++line;
    if (s[pos] != ':') {
      pos = skip_line_end(s, size, end_of_line(s, size, pos));
      continue;
    }
    // The quick reading: take the byte count on trust, decode the whole
    // record and judge it once at the end; anything odd is sorted out by the
    // careful reading below.
    const unsigned char* p = s + pos;
    uint32_t bad = 0;
    uint32_t count = size - pos >= 11 ? pair_at(p + 1, bad) : kBad;
    std::size_t length = 11 + 2 * std::size_t{count};
    uint32_t address = 0, type = 0;
    bool good = false;
    if (!(bad & kBad) && size - pos >= length) {
      address = pair_at(p + 3, bad) << 8 | pair_at(p + 5, bad);
      type = pair_at(p + 7, bad);
      uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
      const unsigned char* d = p + 9;
      for (uint32_t i = 0; i < count; ++i, d += 2) sum += pair_at(d, bad);
      sum += pair_at(d, bad);
      good = !(bad & kBad) && (sum & 0xFF) == 0 && line_end_at(s, size, pos + length) && type <= 5;
    }
    if (!good) {
      const std::size_t end = end_of_line(s, size, pos);
      HexFault fault = classify(p, end - pos);
      if (fault != HexFault::none) return fail(fault);
      // Not reached in practice: the careful reading repeats every test of
      // the quick one. Should they ever part, believe the careful one.
      bad = 0;
      count = pair_at(p + 1, bad);
      address = pair_at(p + 3, bad) << 8 | pair_at(p + 5, bad);
      type = pair_at(p + 7, bad);
      length = end - pos;
    }
    if (type == 0x01) {
      check.end_record = true;
      break;
    }
    ++check.records;
    if (type == 0x00 && address + count > 0x10000) return fail(HexFault::past_ffff);
    if (count > kMaxRecordData) {
      if (type != 0x00) return fail(HexFault::too_long);
      check.commands += (count + kRecordPiece - 1) / kRecordPiece;
    } else {
      ++check.commands;
    }
    if (type == 0x00) {
      check.data_bytes += count;
      if (count) add_range(check.ranges, base + address, base + address + count - 1);
    } else if ((type == 0x02 || type == 0x04) && count == 2) {
      uint32_t ignored = 0;
      const uint64_t value = pair_at(p + 9, ignored) << 8 | pair_at(p + 11, ignored);
      base = type == 0x02 ? value << 4 : value << 16;
    }
    pos = skip_line_end(s, size, pos + length);
  }
  if (!check.end_record) {
    if (check.records == 0 && utf16_line_ends(text)) {
      line = 1;
      return fail(HexFault::utf16);
    }
    line = std::max<std::size_t>(line, 1);
    return fail(check.records > 0 ? HexFault::cut_short : HexFault::no_records);
  }
  if (!merge_ranges(check.ranges)) {
    line = first_overlap_line(s, size);
    return fail(HexFault::overlap);
  }
  return check;
}

std::optional<std::string> hex_application(std::string_view text) {
  // The header's bytes as the records write them, each with whether one did.
  constexpr std::size_t kMark = 4, kHeader = kMark + 2 + 21;
  uint8_t header[kHeader] = {};
  bool written[kHeader] = {};
  text = image_text(text);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  uint64_t base = 0;
  HexRecord record;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = end_of_line(s, text.size(), pos);
    if (s[pos] == ':') {
      decode_hex_record(text.substr(pos, end - pos), record);
      if (record.type == 0x01) break;
      if (record.type == 0x00) {
        for (std::size_t i = 0; i < record.count; ++i) {
          const uint64_t at = base + record.address + i;
          if (at < kApplicationHeaderAddress || at >= kApplicationHeaderAddress + kHeader) continue;
          header[at - kApplicationHeaderAddress] = record.data[i];
          written[at - kApplicationHeaderAddress] = true;
        }
      } else if ((record.type == 0x02 || record.type == 0x04) && record.count == 2) {
        const uint64_t value = record.data[0] << 8 | record.data[1];
        base = record.type == 0x02 ? value << 4 : value << 16;
      }
    }
    pos = skip_line_end(s, text.size(), end);
  }
  const auto whole = [&](std::size_t from, std::size_t count) {
    return std::all_of(written + from, written + from + count, [](bool w) { return w; });
  };
  if (!whole(0, kMark + 2) || std::memcmp(header, "VNTR", kMark) != 0) return std::nullopt;
  const std::size_t length = std::min<std::size_t>(header[kMark + 1], 21);
  if (!whole(kMark + 2, length)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(header + kMark + 2), length);
}

void decode_hex_record(std::string_view line, HexRecord& record) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  uint32_t bad = 0;
  record.count = static_cast<uint8_t>(pair_at(p + 1, bad));
  record.address = static_cast<uint16_t>(pair_at(p + 3, bad) << 8 | pair_at(p + 5, bad));
  record.type = static_cast<uint8_t>(pair_at(p + 7, bad));
  for (uint32_t i = 0; i < record.count; ++i)
    record.data[i] = static_cast<uint8_t>(pair_at(p + 9 + 2 * i, bad));
}

}  // namespace vantrel
