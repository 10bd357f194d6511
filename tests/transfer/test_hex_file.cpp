#include <gtest/gtest.h>

#include "recording_sink.h"
#include "transfer/hex_file.h"
#include "transfer/text_file.h"

using namespace vantrel;
using test::counting_bytes;
using test::hex_record;

namespace {

std::string lines(std::initializer_list<std::string> list, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& l : list) text += l + end;
  return text;
}

const std::string kEof = ":00000001FF";

}  // namespace

TEST(LineReader, TakesEveryKindOfLineEnd) {
  const std::string text = "a\r\nb\nc\rd\r\r\ne";
  LineReader reader(text);
  std::vector<std::string> got;
  std::string_view line;
  while (reader.next(line)) got.emplace_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(reader.line_number(), 6u);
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
  EXPECT_EQ(c.records, 6u);
  EXPECT_EQ(c.commands, 8u);
  EXPECT_EQ(c.data_bytes, 16u + 4 + 40 + 2);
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

TEST(HexCheck, NothingToLoadIsNoFault) {
  for (const std::string& text : {std::string(), lines({kEof}), lines({"; only words"}),
                                  lines({"", kEof}, "\n"), kEof /* no line end */}) {
    const HexCheck c = check_hex_text(text);
    EXPECT_TRUE(c.ok()) << text;
    EXPECT_EQ(c.records, 0u);
  }
}

TEST(HexCheck, FindsTheFirstFaultAndItsLine) {
  const std::string good = hex_record(0x0020, 0x00, counting_bytes(8));
  struct Case {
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
      {hex_record(0xFFEC, 0x00, counting_bytes(20)), HexFault::none},  // ends at FFFF
      {hex_record(0xFFED, 0x00, counting_bytes(20)), HexFault::past_ffff},
  };
  for (const Case& c : cases) {
    // Two good lines, a comment and a blank line before it, with mixed line
    // ends, so the line count is tested too.
    const std::string text = good + "\r\n; note\n\r" + good + "\r\n" + c.bad + "\n" + kEof + "\r\n";
    const HexCheck check = check_hex_text(text);
    EXPECT_EQ(check.fault, c.fault) << c.bad << ": " << hex_fault_text(check.fault);
    if (c.fault != HexFault::none) {
      EXPECT_EQ(check.fault_line, 5u) << c.bad;
    }
  }
}

TEST(HexCheck, ALineWithOneInPositionNineIsNoEndUnlessItIsTheRecord) {
  const std::string text = lines({"Version 1.0", hex_record(0, 0, {1, 2}), kEof});
  ASSERT_EQ(text[8], '1');
  const HexCheck c = check_hex_text(text);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.records, 1u);
}

TEST(HexCheck, RecordsWithoutEndRecordAreCutShort) {
  const std::string text = lines({hex_record(0, 0, {1}), hex_record(1, 0, {2}), "; the end"});
  const HexCheck c = check_hex_text(text);
  EXPECT_EQ(c.fault, HexFault::cut_short);
  EXPECT_EQ(c.fault_line, 3u);
  // A bad end record is a bad record.
  EXPECT_EQ(check_hex_text(lines({hex_record(0, 0, {1}), ":00000001FE"})).fault,
            HexFault::checksum);
}

TEST(HexCheck, DecodesARecordWithTrueDigitValues) {
  HexRecord r;
  for (const char* line : {":02001000ABCD76", ":02001000abcd76"}) {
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
  EXPECT_TRUE(check_hex_text(lines({"\x1A", record, kEof})).ok());
  EXPECT_EQ(without_end_mark("a\x1A\r\n\x1A"), "a\x1A\r\n");
}
