/*
 * Feeds small hex images, built in memory as strings, to the reading side of the transfer code and
 * compares what comes back with values worked out by hand. Text is split into lines, checked as a
 * whole for its first fault, and summarised as counts and address ranges; single records are
 * decoded, and the application name is read out of the image. The tests share helpers and
 * constants but no changing state, so they can run in any order. Many are tables of cases, where a
 * failure prints the row's text or label.
 */
#include <gtest/gtest.h>

#include "core/transfer/hex_file.h"
#include "core/transfer/text_file.h"
#include "recording_sink.h"

using namespace vantrel;
using test::counting_bytes;
using test::hex_record;

namespace {

// The end goes after the last line too, so a text without a final line end has to be put together
// by hand.
std::string lines(std::initializer_list<std::string> list, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& l : list) text += l + end;
  return text;
}

// Count 00, address 0000 and type 01 add up to 01, and the checksum FF brings the byte sum to
// 0x100, whose low byte is zero as a good record needs.
const std::string kEof = ":00000001FF";

// `first`, then the ASCII `text`, as UTF-16 without a byte-order mark.
std::string utf16(char16_t first, const std::string& text, bool big_endian) {
  std::string out;
  auto put = [&](char16_t unit) {
    // For 0x4E2D the low byte is 2D and the high byte 4E. Neither is zero, so the first pair alone
    // does not give the encoding away, while each ASCII character after it carries a zero high
    // byte.
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  };
  put(first);
  for (char c : text) put(static_cast<char16_t>(c));
  return out;
}

}  // namespace

TEST(LineReader, TakesEveryKindOfLineEnd) {
  // After d, the first CR ends its line and the following CR LF ends an empty one, which gives the
  // "" in the expected list. The last line, e, has no end and must still be returned.
  const std::string text = "a\r\nb\nc\rd\r\r\ne";
  LineReader reader(text);
  std::vector<std::string> got;
  std::string_view line;
  while (reader.next(line)) got.emplace_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  // The number stays at the last line returned; the call that found nothing more does not raise
  // it.
  EXPECT_EQ(reader.line_number(), 6u);
  // An empty text has no lines at all, not one empty line.
  LineReader empty("");
  EXPECT_FALSE(empty.next(line));
}

TEST(HexCheck, SummarisesAGoodImage) {
  const std::string text = lines({
      "; made by hand",
      hex_record(0x0000, 0x00, counting_bytes(16)),
      hex_record(0x0010, 0x00, counting_bytes(4)),
      "",
      hex_record(0x0100, 0x00, counting_bytes(40)),  // long: three commands
      hex_record(0x0000, 0x04, {0x00, 0x01}),        // upper address 0x0001xxxx
      hex_record(0x0000, 0x00, counting_bytes(2)),
      hex_record(0x0000, 0x05, {0, 0, 0x10, 0}),
      kEof,
      "anything at all after the end: :zz",
  });
  const HexCheck c = check_hex_text(text);
  ASSERT_TRUE(c.ok()) << hex_fault_text(c.fault) << " at " << c.fault_line;
  EXPECT_TRUE(c.end_record);
  // Four data records and two address records; the end record is not counted. The ":zz" line would
  // be a fault if reading went on past the end.
  EXPECT_EQ(c.records, 6u);
  // The 40-byte record takes three commands, 16 + 16 + 8 bytes, and the other five records take
  // one each.
  EXPECT_EQ(c.commands, 8u);
  // The two bytes of the type 04 record and the four of the type 05 record are not image data and
  // stay out of the sum.
  EXPECT_EQ(c.data_bytes, 16u + 4 + 40 + 2);
  // Records that touch share a range: 0000-000F and 0010-0013 become 0000-0013. The last address
  // is inclusive, so 40 bytes from 0100 end at 0127.
  ASSERT_EQ(c.ranges.size(), 3u);
  EXPECT_EQ(c.ranges[0].first, 0x0000u);
  EXPECT_EQ(c.ranges[0].last, 0x0013u);
  EXPECT_EQ(c.ranges[1].first, 0x0100u);
  EXPECT_EQ(c.ranges[1].last, 0x0127u);
  EXPECT_EQ(c.ranges[2].first, 0x10000u);
  EXPECT_EQ(c.ranges[2].last, 0x10001u);

  for (const char* end : {"\n", "\r"}) {
    std::string other = text;
    std::string::size_type p;
    while ((p = other.find("\r\n")) != std::string::npos) other.replace(p, 2, end);
    const HexCheck o = check_hex_text(other);
    EXPECT_TRUE(o.ok());
    EXPECT_EQ(o.records, c.records);
    EXPECT_EQ(o.data_bytes, c.data_bytes);
  }
}

TEST(HexCheck, AnEndRecordAloneIsAnEraseRequest) {
  for (const std::string& text : {lines({kEof}), lines({"", kEof}, "\n"), kEof /* no line end */,
                                  "\xEF\xBB\xBF" + lines({"; comment", kEof})}) {
    const HexCheck c = check_hex_text(text);
    EXPECT_TRUE(c.ok()) << text << ": " << hex_fault_text(c.fault);
    // Zero records with ok() true is a valid result, so a caller cannot take a count of zero for a
    // fault.
    EXPECT_EQ(c.records, 0u);
  }
}

TEST(HexCheck, AFileWithoutAnyRecordIsRefused) {
  struct Case {
    // Texts with zero bytes are given with their length, or the string would stop at the first
    // one. Their literals are split after \0 because a digit right behind it would be read as part
    // of the octal escape.
    std::string text;
    HexFault fault;
    std::size_t line;
  } cases[] = {
      {"", HexFault::no_records, 1},
      {lines({"; only words"}), HexFault::no_records, 1},
      {lines({"one", "", "three"}, "\n"), HexFault::no_records, 3},
      {"\x1A", HexFault::no_records, 1},
      {"\xEF\xBB\xBF", HexFault::no_records, 1},
      // UTF-16, either byte order, with or without its mark
      {std::string("\xFF\xFE:\0"
                   "0\0"
                   "0\0",
                   8),
       HexFault::utf16, 1},
      {std::string("\xFE\xFF\0:\0"
                   "0\0"
                   "0",
                   8),
       HexFault::utf16, 1},
      {std::string(":\0"
                   "0\0"
                   "0\0",
                   6),
       HexFault::utf16, 1},
      // without the mark, beginning with a character beyond Latin-1
      {utf16(u'\u4E2D', lines({"; pump", ":0100100001EE", kEof}), false), HexFault::utf16, 1},
      {utf16(u'\u4E2D', lines({"; pump", ":0100100001EE", kEof}), true), HexFault::utf16, 1},
      {utf16(u'\u03A9', lines({"", kEof}, "\n"), false), HexFault::utf16, 1},
      {utf16(u'\u03A9', lines({"", kEof}, "\r"), true), HexFault::utf16, 1},
  };
  for (const Case& c : cases) {
    const HexCheck check = check_hex_text(c.text);
    EXPECT_EQ(check.fault, c.fault) << c.text << ": " << hex_fault_text(check.fault);
    EXPECT_EQ(check.fault_line, c.line) << c.text;
  }
  EXPECT_EQ(hex_fault_text(HexFault::no_records), "the file holds no records");
  EXPECT_EQ(hex_fault_text(HexFault::utf16),
            "the file is UTF-16 text; save it as ANSI or UTF-8 text");
}

TEST(HexCheck, AUtf8MarkIsNoPartOfTheText) {
  const std::string record = hex_record(0x0010, 0x00, {1, 2});
  const HexCheck c = check_hex_text("\xEF\xBB\xBF" + lines({record, kEof}));
  EXPECT_TRUE(c.ok()) << hex_fault_text(c.fault);
  EXPECT_EQ(c.records, 1u);
  // One call takes off both the mark in front and the Ctrl-Z at the end. The next line shows that
  // the same three bytes behind other text are kept.
  EXPECT_EQ(image_text("\xEF\xBB\xBF:00\x1A"), ":00");
  EXPECT_EQ(image_text("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");
}

// Flash is written once after the erase: a byte may not be sent twice.
TEST(HexCheck, DataRecordsThatOverlapEarlierOnesAreRefused) {
  struct Case {
    std::vector<std::string> records;
    HexFault fault;
    // Counts the records of the row from 1, without the comment line put in front of them. In the
    // third row, 17 bytes from 0010 reach 0020 and hit the first record with their last byte only.
    std::size_t line;
  } cases[] = {
      {{hex_record(0x0010, 0, counting_bytes(16)), hex_record(0x0010, 0, {1})},
       HexFault::overlap,
       2},
      {{hex_record(0x0010, 0, counting_bytes(16)), hex_record(0x001F, 0, {1, 2})},
       HexFault::overlap,
       2},
      {{hex_record(0x0020, 0, counting_bytes(4)), hex_record(0x0000, 0, counting_bytes(16)),
        hex_record(0x0010, 0, counting_bytes(17))},
       HexFault::overlap,
       3},
      // the same address under another extended base is another byte
      {{hex_record(0x0000, 0, counting_bytes(16)), hex_record(0, 0x04, {0, 1}),
        hex_record(0x0000, 0, counting_bytes(16))},
       HexFault::none,
       0},
      {{hex_record(0x0000, 0, counting_bytes(16)), hex_record(0, 0x02, {0x10, 0}),
        hex_record(0x0000, 0, {1}), hex_record(0, 0x02, {0, 0}), hex_record(0x0005, 0, {1})},
       HexFault::overlap,
       5},
      // touching, in any order, and empty records
      {{hex_record(0x0010, 0, counting_bytes(16)), hex_record(0x0000, 0, counting_bytes(16)),
        hex_record(0x0010, 0, {}), hex_record(0x0020, 0, {1})},
       HexFault::none,
       0},
      // a long record split in pieces overlapping a later one
      {{hex_record(0x0100, 0, counting_bytes(40)), hex_record(0x0127, 0, {1})},
       HexFault::overlap,
       2},
  };
  for (const Case& c : cases) {
    std::string text = "; image\r\n";
    for (const std::string& r : c.records) text += r + "\r\n";
    const HexCheck check = check_hex_text(text + kEof + "\r\n");
    EXPECT_EQ(check.fault, c.fault) << text << hex_fault_text(check.fault);
    if (c.fault != HexFault::none) {
      EXPECT_EQ(check.fault_line, c.line + 1) << text;
    }
  }
  EXPECT_EQ(hex_fault_text(HexFault::overlap),
            "the record's data overlaps an earlier record's, flash is written only once");
}

TEST(HexCheck, FindsTheFirstFaultAndItsLine) {
  // These two fill 0020-002F. Data rows in the table must keep clear of that range, or they would
  // report an overlap instead of the fault they are meant to show.
  const std::string good = hex_record(0x0020, 0x00, counting_bytes(8));
  const std::string next = hex_record(0x0028, 0x00, counting_bytes(8));
  struct Case {
    // The limit of 18 bytes holds for records other than data, since long data records are sent in
    // pieces. The address limit holds for data only: 20 bytes from FFEC end exactly at FFFF, while
    // from FFED the last one would fall on 10000.
    std::string bad;
    HexFault fault;
  } cases[] = {
      // characters
      {":02001000ABCG76", HexFault::not_hex},
      {":02001000ABCD76 ", HexFault::not_hex},
      {":02001000AB\tD76", HexFault::not_hex},
      {" :02001000ABCD76" /* not a record line: passed over */, HexFault::none},
      // length against count
      {":", HexFault::length},
      {":02001000AB76", HexFault::length},
      {":02001000ABCDEF76", HexFault::length},
      {":0200100", HexFault::length},
      // checksum
      {":02001000ABCD77", HexFault::checksum},
      {":02001000abcd76", HexFault::none},  // lower case is read with its true value
      // record types
      {hex_record(0x0000, 0x06, {}), HexFault::record_type},
      {hex_record(0x0000, 0xFF, {1}), HexFault::record_type},
      {hex_record(0x0000, 0x03, {0, 0, 0, 0}), HexFault::none},
      // too long for the unit
      {hex_record(0x0000, 0x00, counting_bytes(18)), HexFault::none},
      {hex_record(0x0000, 0x04, counting_bytes(19)), HexFault::too_long},
      {hex_record(0xFFF0, 0x00, counting_bytes(16)), HexFault::none},
      {hex_record(0xFFF1, 0x00, counting_bytes(16)), HexFault::past_ffff},
      {hex_record(0xFFFF, 0x00, counting_bytes(2)), HexFault::past_ffff},
      {hex_record(0xFFFF, 0x00, counting_bytes(1)), HexFault::none},
      {hex_record(0xFFFF, 0x03, counting_bytes(4)), HexFault::none},   // not a data record
      {hex_record(0xFFEC, 0x00, counting_bytes(20)), HexFault::none},  // ends at FFFF
      {hex_record(0xFFED, 0x00, counting_bytes(20)), HexFault::past_ffff},
  };
  for (const Case& c : cases) {
    // Two good lines, a comment and a blank line before it, with mixed line
    // ends, so the line count is tested too.
    const std::string text = good + "\r\n; note\n\r" + next + "\r\n" + c.bad + "\n" + kEof + "\r\n";
    const HexCheck check = check_hex_text(text);
    EXPECT_EQ(check.fault, c.fault) << c.bad << ": " << hex_fault_text(check.fault);
    if (c.fault != HexFault::none) {
      EXPECT_EQ(check.fault_line, 5u) << c.bad;
    }
  }
}

TEST(HexCheck, ALineWithOneInPositionNineIsNoEndUnlessItIsTheRecord) {
  const std::string text = lines({"Version 1.0", hex_record(0, 0, {1, 2}), kEof});
  // Guards the sample itself: index 8 is where the end record has the last digit of its type, so
  // the text must have a '1' there for the test to mean anything.
  ASSERT_EQ(text[8], '1');
  const HexCheck c = check_hex_text(text);
  EXPECT_TRUE(c.ok());
  // Had the first line been taken for the end, this count would be 0.
  EXPECT_EQ(c.records, 1u);
}

TEST(HexCheck, RecordsWithoutEndRecordAreCutShort) {
  const std::string text = lines({hex_record(0, 0, {1}), hex_record(1, 0, {2}), "; the end"});
  const HexCheck c = check_hex_text(text);
  EXPECT_EQ(c.fault, HexFault::cut_short);
  // The fault is placed on the last line of the text, here the comment, and not on the last
  // record.
  EXPECT_EQ(c.fault_line, 3u);
  // A bad end record is a bad record.
  EXPECT_EQ(check_hex_text(lines({hex_record(0, 0, {1}), ":00000001FE"})).fault,
            HexFault::checksum);
}

TEST(HexCheck, DecodesARecordWithTrueDigitValues) {
  HexRecord r;
  for (const char* line : {":02001000ABCD76", ":02001000abcd76"}) {
    // By pairs of digits: 02 is the count, 0010 the address with its high byte first, 00 the type,
    // AB CD the data and 76 the checksum.
    decode_hex_record(line, r);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.address, 0x0010);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.data[0], 0xAB);
    EXPECT_EQ(r.data[1], 0xCD);
  }
}

TEST(HexCheck, CtrlZAtTheEndIsNoPartOfTheText) {
  const std::string record = hex_record(0, 0, {1, 2});
  // After the last line end, or right after the end record, as DOS tools
  // leave it.
  for (const std::string& text : {lines({record, kEof}) + "\x1A", record + "\r\n" + kEof + "\x1A",
                                  lines({record, kEof}) + "\x1A\x1A"}) {
    const HexCheck c = check_hex_text(text);
    EXPECT_TRUE(c.ok()) << hex_fault_text(c.fault);
    EXPECT_EQ(c.records, 1u);
  }
  // Anywhere else it is a character like any other.
  EXPECT_EQ(check_hex_text(lines({record + "\x1A", kEof})).fault, HexFault::not_hex);
  // A Ctrl-Z on a line of its own in front is passed over as text; if it ended the reading, the
  // file would have no records.
  EXPECT_TRUE(check_hex_text(lines({"\x1A", record, kEof})).ok());
  // Only the final Ctrl-Z goes; the one inside and the line end before the last one stay.
  EXPECT_EQ(without_end_mark("a\x1A\r\n\x1A"), "a\x1A\r\n");
}

// The application an image names is the one its header at 1000 gives, as
// the records write it: split over records, placed by an extended address,
// written whole or not at all.
TEST(HexApplication, IsTheNameTheHeaderAt1000Gives) {
  // Four bytes of mark, then two bytes, then the name. The second of the two is the name's length,
  // 8 here. The first is not part of it, as the row with 3, 0 gives an empty name.
  const std::vector<uint8_t> header = {'V', 'N', 'T', 'R', 0,   8,   'V',
                                       'T', 'R', '-', 'P', 'U', 'M', 'P'};
  // Takes the bytes from `from` up to but not including `to`, so part(0, 8) and part(8, 14) make
  // the whole header without a shared byte.
  const auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<uint8_t>(header.begin() + from, header.begin() + to);
  };
  const struct {
    const char* what;
    std::string text;
    // No value means that no whole header was found, which differs from an empty string, a header
    // whose name has length 0. The segment base 00F0 stands for 0F00, so the record at 0100 lands
    // on 1000.
    std::optional<std::string> application;
  } cases[] = {
      {"one record", lines({hex_record(0x1000, 0, header), kEof}), "VTR-PUMP"},
      {"split over two",
       lines({hex_record(0x1008, 0, part(8, 14)), hex_record(0x1000, 0, part(0, 8)), kEof}),
       "VTR-PUMP"},
      {"placed by a segment base",
       lines({hex_record(0, 2, {0x00, 0xF0}), hex_record(0x0100, 0, header), kEof}), "VTR-PUMP"},
      {"elsewhere", lines({hex_record(0x2000, 0, header), kEof}), std::nullopt},
      {"the name cut short", lines({hex_record(0x1000, 0, part(0, 12)), kEof}), std::nullopt},
      {"after the end record", lines({kEof, hex_record(0x1000, 0, header)}), std::nullopt},
      {"another mark", lines({hex_record(0x1000, 0, {'V', 'N', 'T', 'X', 0, 1, 'A'}), kEof}),
       std::nullopt},
      {"an empty name",
       lines({hex_record(0x1000, 0, part(0, 4)), hex_record(0x1004, 0, {3, 0}), kEof}), ""},
  };
  for (const auto& c : cases) {
    // Each image must pass the check first, so a missing name comes from its header and not from a
    // faulty record.
    ASSERT_TRUE(check_hex_text(c.text).ok()) << c.what;
    EXPECT_EQ(hex_application(c.text), c.application) << c.what;
  }
}
