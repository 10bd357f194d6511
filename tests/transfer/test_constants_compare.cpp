#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/comm/commands.h"
#include "core/definitions/const_file.h"
#include "core/transfer/constants_compare.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;

namespace {

constexpr long kUserLimit = 1791;

// The sample unit's file (VTR-PUMP's defaults, 20 bytes from 256) with
// `records` in place of its data records.
std::string pump_file(const std::string& records) {
  return "Constants file created by Vantrel\r\n"
         "This file holds a copy of the constants area of an MRZ-3 EEPROM.\r\n"
         "Application - VTR-PUMP\r\n\r\n" +
         records + ":00000001FF\r\n";
}
const std::string kPumpRecords =
    ":100100032F000185010A00000F01000000000000FF\r\n:0401100300000000FF\r\n";

struct CompareTest : ::testing::Test {
  test::SimUnit unit;  // holds VTR-PUMP with the sample's defaults
  Definitions defs;
  void SetUp() override {
    unit.open();
    ASSERT_TRUE(defs.load(std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.def"));
  }
  ConstantsComparison compare(const std::string& text, long limit = kUserLimit) {
    parse_ = parse_constants_text(text_ = text);
    EXPECT_TRUE(parse_.ok()) << parse_.fault;
    return compare_constants(parse_, limit, defs, unit.conn());
  }
  std::string text_;
  ConstantsParse parse_;
};

std::vector<std::string> lines_of(const ConstantsComparison& c) {
  std::vector<std::string> lines;
  for (const ByteDifference& d : c.differences) lines.push_back(difference_line(d));
  return lines;
}

}  // namespace

TEST_F(CompareTest, AnEqualUnitHasNoDifferencesAndIsOnlyRead) {
  unit.clear_trace();
  const ConstantsComparison c = compare(pump_file(kPumpRecords));
  EXPECT_TRUE(c.differences.empty());
  EXPECT_EQ(c.compared, 20);
  EXPECT_EQ(c.skipped, 0);
  const auto sent = unit.requests();
  ASSERT_EQ(sent.size(), 20u);
  for (const auto& r : sent) EXPECT_EQ(r[1], uint8_t('R'));
  EXPECT_EQ(comparison_summary(c), "0 bytes differ\n20 bytes compared\n");
}

// Each differing byte carries the constant at its address; the second byte
// of a two-byte constant too, and a byte no constant covers none.
TEST_F(CompareTest, DifferencesCarryTheConstantsNames) {
  write_eeprom_byte(257, 0x85, unit.conn());
  write_eeprom_byte(259, 0x07, unit.conn());
  write_eeprom_byte(270, 0x42, unit.conn());
  std::vector<std::string> found;
  parse_ = parse_constants_text(text_ = pump_file(kPumpRecords));
  const ConstantsComparison c =
      compare_constants(parse_, kUserLimit, defs, unit.conn(),
                        [&](const ByteDifference& d) { found.push_back(difference_line(d)); });
  const std::vector<std::string> expected = {"0101 (257)  file 00  unit 85  Pressure sensor offset",
                                             "0103 (259)  file 85  unit 07  Speed trim",
                                             "010E (270)  file 00  unit 42"};
  EXPECT_EQ(lines_of(c), expected);
  EXPECT_EQ(found, expected) << "each difference is told as it is found";
  EXPECT_EQ(c.differences[0].file_value, 0x00);
  EXPECT_EQ(c.differences[0].unit_value, 0x85);
  EXPECT_FALSE(c.differences[2].name);
  EXPECT_EQ(comparison_summary(c), "3 bytes differ\n20 bytes compared\n");
}

// Bytes above the limit are neither read nor compared, and counted.
TEST_F(CompareTest, BytesAboveTheLimitAreSkipped) {
  for (int16_t address = 1790; address <= 1793; ++address)
    write_eeprom_byte(address, 0, unit.conn());
  unit.clear_trace();
  const std::string records = ":0406FE0300000000FF\r\n:0101000300FF\r\n";  // 1790..1793, 256
  ConstantsComparison c = compare(pump_file(records));
  EXPECT_EQ(c.compared, 3);
  EXPECT_EQ(c.skipped, 2);
  EXPECT_EQ(unit.requests().size(), 3u);
  EXPECT_EQ(lines_of(c),
            std::vector<std::string>{"0100 (256)  file 00  unit 2F  Alarm relay enables"});
  EXPECT_EQ(comparison_summary(c),
            "1 byte differs\n3 bytes compared\n2 bytes above address 1791 not compared\n");
  c = compare(pump_file(records), 2047);
  EXPECT_EQ(c.compared, 5);
  EXPECT_EQ(c.skipped, 0);
}

TEST_F(CompareTest, TheReaderCanBeAnyFunction) {
  parse_ = parse_constants_text(text_ = pump_file(":0201000300FFFF\r\n"));
  std::vector<int16_t> asked;
  const ConstantsComparison c =
      compare_constants(parse_, kUserLimit, defs, [&](int16_t address) -> uint8_t {
        asked.push_back(address);
        return 0xFF;
      });
  EXPECT_EQ(asked, (std::vector<int16_t>{256, 257}));
  EXPECT_EQ(lines_of(c),
            std::vector<std::string>{"0100 (256)  file 00  unit FF  Alarm relay enables"});
}

TEST(ComparisonText, SingularAndPlural) {
  ConstantsComparison c;
  c.address_limit = 2047;
  c.compared = 1;
  c.skipped = 1;
  EXPECT_EQ(comparison_summary(c),
            "0 bytes differ\n1 byte compared\n1 byte above address 2047 not compared\n");
  c.differences.resize(2);
  c.skipped = 0;
  EXPECT_EQ(comparison_summary(c), "2 bytes differ\n1 byte compared\n");
  // An address above FFFF keeps its high digits; an empty name is a name.
  EXPECT_EQ(difference_line({0x1ABCD, 0x0A, 0xF0, std::nullopt}),
            "1ABCD (109517)  file 0A  unit F0");
  EXPECT_EQ(difference_line({1, 0, 1, std::string()}), "0001 (1)  file 00  unit 01  ");
}

// The file's line is held against the application text of the unit's
// definitions, the text every save writes: blanks at its ends and letter
// case aside, so that the unit's own files are never taken for another's.
TEST(FileApplication, TheApplicationLine) {
  using M = ApplicationMatch;
  const struct {
    std::string text;
    std::string definitions;  // def_application
    std::optional<std::string> named;
    M match;
  } cases[] = {
      {"Application - VTR-PUMP\r\n", "VTR-PUMP", "VTR-PUMP", M::same},
      {"Application - VTR-FAN\r\n", "VTR-PUMP", "VTR-FAN", M::other},
      {"Application - \r\n", "VTR-PUMP", "", M::other},
      {"Application - VTR-PUMP \t\r\n", "VTR-PUMP", "VTR-PUMP \t", M::same},  // as spelt
      {"Application - vtr-pump\r\n", "VTR-PUMP", "vtr-pump", M::same},
      {"Application - VTR-PUMP\r\n", "  Vtr-Pump ", "VTR-PUMP", M::same},
      {"Application - Reference Application\r\n", "Reference Application", "Reference Application",
       M::same},
      {"Application - REFAPP\r\n", "Reference Application", "REFAPP", M::other},
      {"Application - VTR-PUMP2\r\n", "VTR-PUMP", "VTR-PUMP2", M::other},
      {"Application - \xC9T\xC9\r\n", "\xE9t\xE9", "\xC9T\xC9", M::same},  // Windows-1252
      {"Application - VTR-FAN\r\nApplication - VTR-PUMP\r\n", "VTR-PUMP", "VTR-FAN", M::other},
      {"application - VTR-PUMP\r\n", "VTR-PUMP", std::nullopt, M::none},
      {"Constants file created by Vantrel\r\n", "VTR-PUMP", std::nullopt, M::none},
      {":01010003AAFF\r\nApplication - VTR-FAN\r\n", "VTR-PUMP", "VTR-FAN", M::other},
  };
  for (const auto& c : cases) {
    const std::string text = c.text + ":01010003AAFF\r\n:00000001FF\r\n";
    const ConstantsParse parse = parse_constants_text(text);
    ASSERT_TRUE(parse.ok()) << c.text;
    EXPECT_EQ(file_application(parse), c.named) << c.text;
    EXPECT_EQ(match_file_application(parse, c.definitions), c.match) << c.text;
    EXPECT_EQ(other_application_message(parse, c.definitions).empty(), c.match == M::same)
        << c.text;
  }
}

// The note names both texts as they stand.
TEST(FileApplication, TheNoteNamesBothTexts) {
  const std::string fan = "Application - VTR-FAN \r\n" + kPumpRecords + ":00000001FF\r\n";
  EXPECT_EQ(other_application_message(parse_constants_text(fan), "Reference Application"),
            "The file holds the constants of application VTR-FAN ; the unit holds Reference "
            "Application.");
  EXPECT_EQ(other_application_message(parse_constants_text(":01010003AAFF\r\n:00000001FF\r\n"),
                                      "VTR-PUMP"),
            "The file names no application, so it is not a constants file of this tool; the "
            "unit holds VTR-PUMP.");
}

// By constant: a constant's bytes together in address order, its values
// only when the file holds all of its bytes (the last of a byte held twice,
// what a load leaves), and the bytes no constant holds after.
TEST_F(CompareTest, DifferencesByConstant) {
  write_eeprom_byte(258, 0x00, unit.conn());
  write_eeprom_byte(259, 0x07, unit.conn());
  write_eeprom_byte(270, 0x42, unit.conn());
  const struct {
    std::string records;
    std::vector<std::string> constants;  // "name: unit / file: addresses"
    std::vector<long> outside;
  } cases[] = {
      {kPumpRecords, {"Speed trim: second 7 / first -5: 258 259"}, {270}},
      // Only the second byte of the trim: no value can be told.
      {":0101030385FF\r\n", {"Speed trim:  / : 259"}, {}},
      // The trim's value byte twice: the first differs, the last does not.
      {":020102030185FF\r\n:0101030307FF\r\n", {"Speed trim: second 7 / first 7: 258"}, {}},
      // A byte outside any constant twice, differing both times: once.
      {":01010E0300FF\r\n:01010E0301FF\r\n", {}, {270}},
  };
  for (const auto& c : cases) {
    const ConstantsComparison comparison = compare(pump_file(c.records));
    const DifferencesByConstant by = differences_by_constant(parse_, comparison, defs);
    std::vector<std::string> constants;
    for (const ConstantDifference& d : by.constants) {
      std::string line = d.name + ": " + d.unit_value + " / " + d.file_value + ":";
      for (const ByteDifference& b : d.bytes) line += " " + std::to_string(b.address);
      constants.push_back(line);
    }
    EXPECT_EQ(constants, c.constants) << c.records;
    std::vector<long> outside;
    for (const ByteDifference& b : by.outside) outside.push_back(b.address);
    EXPECT_EQ(outside, c.outside) << c.records;
  }
}

// A selection: the bytes of the constants named, or all others (the bytes
// no constant holds among them), and what a load of it leaves out.
TEST_F(CompareTest, ASelectionOfConstants) {
  const ConstantsParse parse = parse_constants_text(pump_file(kPumpRecords));
  ConstantSelection only, except;
  std::string error;
  ASSERT_TRUE(select_constants(defs, {"speed trim", "Speed trim"}, false, only, error)) << error;
  EXPECT_EQ(only.names, std::vector<std::string>{"Speed trim"});
  ASSERT_TRUE(select_constants(defs, {"Speed trim"}, true, except, error)) << error;
  std::vector<long> written;
  for (const ConstantsEntry& e : selected_bytes(parse, only).entries)
    if (e.kind == ConstantsEntry::Kind::byte) written.push_back(e.address);
  EXPECT_EQ(written, (std::vector<long>{258, 259}));
  written.clear();
  for (const ConstantsEntry& e : selected_bytes(parse, except).entries)
    if (e.kind == ConstantsEntry::Kind::byte) written.push_back(e.address);
  EXPECT_EQ(written.size(), 18u);
  EXPECT_TRUE(std::find(written.begin(), written.end(), 258) == written.end());
  int outside = -1;
  EXPECT_EQ(constants_left_out(parse, except, outside), std::vector<std::string>{"Speed trim"});
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(constants_left_out(parse, only, outside).size(), 7u);
  EXPECT_EQ(outside, 10);

  EXPECT_FALSE(select_constants(defs, {"Speed trim", "Sped trim"}, false, only, error));
  EXPECT_TRUE(
      error.starts_with("no constant is named \"Sped trim\"; the nearest: \"Speed trim\", "))
      << error;
}

// A review's checked constants: only their bytes, each constant's together
// in address order whatever the file's order, the bytes no constant holds
// never among them; all but none writes those too, in address order.
TEST_F(CompareTest, TheCheckedConstantsInAddressOrder) {
  write_eeprom_byte(257, 0x85, unit.conn());
  write_eeprom_byte(259, 0x07, unit.conn());
  write_eeprom_byte(270, 0x42, unit.conn());
  const ConstantsComparison comparison =
      compare(pump_file(":0101030385FF\r\n:01010E0300FF\r\n:0101010300FF\r\n:0101020301FF\r\n"));
  const DifferencesByConstant by = differences_by_constant(parse_, comparison, defs);
  ASSERT_EQ(by.constants.size(), 2u);
  EXPECT_EQ(by.constants[1].addresses, (std::vector<int16_t>{258, 259}));
  const auto written = [this](const ConstantSelection& selection) {
    std::vector<long> addresses;
    for (const ConstantsEntry& e : selected_bytes(parse_, selection).entries)
      if (e.kind == ConstantsEntry::Kind::byte) addresses.push_back(e.address);
    return addresses;
  };
  const ConstantSelection both = select_differences(defs, by.constants);
  EXPECT_EQ(both.names, (std::vector<std::string>{"Pressure sensor offset", "Speed trim"}));
  EXPECT_EQ(written(both), (std::vector<long>{257, 258, 259}));
  EXPECT_EQ(written(select_differences(defs, {by.constants[1]})), (std::vector<long>{258, 259}));
  int outside = -1;
  EXPECT_EQ(constants_left_out(parse_, select_differences(defs, {by.constants[1]}), outside),
            std::vector<std::string>{"Pressure sensor offset"});
  EXPECT_EQ(outside, 1);
  ConstantSelection all;
  std::string error;
  ASSERT_TRUE(select_constants(defs, {}, true, all, error));
  EXPECT_EQ(written(all), (std::vector<long>{257, 258, 259, 270}));
  // The lines that are no data stay where they were.
  const ConstantsParse selected = selected_bytes(parse_, all);
  ASSERT_EQ(selected.entries.size(), parse_.entries.size());
  for (std::size_t i = 0; i < parse_.entries.size(); ++i)
    EXPECT_EQ(selected.entries[i].kind, parse_.entries[i].kind);
}
