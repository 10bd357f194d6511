#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/comm/commands.h"
#include "core/editing/constant_lookup.h"
#include "core/editing/constant_table.h"
#include "core/editing/constant_value.h"
#include "support/sim_unit.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

Definitions sample(const std::string& app) {
  Definitions defs;
  EXPECT_TRUE(defs.load((fs::path(VANTREL_SAMPLES_DIR) / app / (app + ".def")).string()));
  return defs;
}

ConstantDefinition definition(Definitions& defs, const std::string& name) {
  std::vector<std::string> nearest;
  ConstantDefinition def;
  std::string error;
  EXPECT_TRUE(read_constant_definition(defs, find_constant(defs, name, nearest), def, error))
      << name << ": " << error;
  return def;
}

// The unit's exchanges since the trace was cleared: "R 257", "W 257 0x85".
std::vector<std::string> exchanges(const test::SimUnit& unit) {
  return test::exchanges(unit.requests());
}

// Two constants on one byte, a type no editor answers to, and a block that
// cannot be read.
const char* kOddDefinitions =
    "APPLICATION\nODD\nFUNCTION\nMode\nx\nD8P1\nADDRESS\n300\nDEFAULT\n1\nDATA\nt\nf\n"
    "On\na\nOff\nb\nn\np1.png\np2.png\n"
    "FUNCTION\nMode bits\nx\nD8LR\nADDRESS\n300\nDEFAULT\n1\nDATA\nt\nf\nL\nR\n"
    "b0\nb1\nb2\nb3\nb4\nb5\nb6\nb7\n"
    "FUNCTION\nmode\nx\nd8lr\nADDRESS\n301\nDEFAULT\n0\nDATA\n"
    "FUNCTION\nBroken\nx\nD8SL1\nADDRESS\n302\nDEFAULT\n0\nDATA\nt\nf\nn\nlow\n5\nEND\n";

}  // namespace

// Every sample constant: its default decodes to a value whose text reads
// back as the same value and encodes to the default's own bytes.
TEST(ConstantValue, SampleDefaultsRoundTrip) {
  int kinds[4] = {};
  for (const char* app : {"VTR-PUMP", "VTR-FAN"}) {
    Definitions defs = sample(app);
    for (int i = 0; i < defs.function_count; ++i) {
      ConstantDefinition def;
      std::string error;
      ASSERT_TRUE(read_constant_definition(defs, i, def, error)) << error;
      ++kinds[static_cast<int>(def.kind->kind)];
      const ConstantValue v = default_value(def);
      ConstantValue parsed;
      const std::string text = format_value(def, v);
      std::vector<std::string> words;
      for (std::size_t at = 0, sp; at <= text.size(); at = sp + 1) {
        sp = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, sp - at));
      }
      ASSERT_TRUE(parse_value(def, words, ConstantValue{}, parsed, error)) << def.name << error;
      EXPECT_EQ(parsed, v) << def.name;
      EXPECT_EQ(encode_value(def, parsed, def.defaults), def.defaults) << def.name;
    }
  }
  for (int k = 0; k < 4; ++k) EXPECT_GE(kinds[k], 2) << "kind " << k;
}

// What each kind makes of a few stored bytes, and the bytes it writes for a
// new value: the same rules the editors' Write follows.
TEST(ConstantValue, DecodesAndEncodesAsTheEditors) {
  Definitions defs = sample("VTR-PUMP");
  struct {
    const char* name;
    std::vector<uint8_t> stored;
    const char* shown;
    bool out_of_range;
    std::vector<std::string> words;
    std::vector<uint8_t> written;
  } cases[] = {
      {"Alarm relay enables", {0xA5}, "10100101", false, {"+Dry running", "-7", "-2"}, {0x21}},
      {"Alarm relay enables", {0x00}, "00000000", false, {"0b00001010"}, {0x0A}},
      {"Pressure sensor offset", {0x8C}, "-12", false, {"12"}, {0x0C}},
      {"Pressure sensor offset", {0x80}, "0", false, {"0"}, {0x80}},  // left where it stood
      {"Pressure sensor offset", {0x7F}, "127", true, {"-50"}, {0xB2}},
      {"Speed trim", {5, 0x8A}, "first -10", true, {"second"}, {0, 0x8A}},
      {"Speed trim", {0, 0x7F}, "second 127", true, {"Automatic", "trim"}, {1, 0x85}},
      {"Speed trim", {1, 0x03}, "first 3", false, {"second", "-20"}, {0, 0x94}},
      {"Rotation direction", {7}, "first", true, {"counter-CLOCKWISE"}, {0}},
      {"Rotation direction", {0xFF}, "first", true, {"first"}, {1}},
      {"Rotation direction", {1}, "first", false, {"second"}, {0}},
      {"Rotation direction", {0}, "second", false, {"1"}, {1}},
  };
  for (const auto& c : cases) {
    const ConstantDefinition def = definition(defs, c.name);
    const ConstantValue shown = decode_value(def, c.stored);
    EXPECT_EQ(format_value(def, shown), c.shown) << c.name;
    EXPECT_EQ(out_of_range(def, c.stored), c.out_of_range) << c.name;
    ConstantValue v;
    std::string error;
    ASSERT_TRUE(parse_value(def, c.words, editor_value(def, c.stored), v, error)) << error;
    EXPECT_TRUE(within_limits(def, v)) << c.name;
    EXPECT_EQ(encode_value(def, v, c.stored), c.written) << c.name << " " << c.words[0];
  }
}

// A setting byte outside the constant's choices is named as what it is
// wherever a value is printed; a choice, and the kinds without a setting,
// as format_value() names them.
TEST(ConstantValue, ASettingByteOutsideTheChoicesIsNamedAsSuch) {
  Definitions defs = sample("VTR-PUMP");
  const struct {
    const char* name;
    std::vector<uint8_t> stored;
    const char* none;
    const char* printed;
  } cases[] = {
      {"Rotation direction", {0xFF}, "FF: no setting", "FF: no setting"},
      {"Rotation direction", {0x02}, "02: no setting", "02: no setting"},
      {"Rotation direction", {0x01}, "", "first"},
      {"Rotation direction", {0x00}, "", "second"},
      {"Speed trim", {0xFF, 0x85}, "FF: no setting", "FF: no setting, -5"},
      {"Speed trim", {0x00, 0x85}, "", "second -5"},
      {"Alarm relay enables", {0xFF}, "", "11111111"},
      {"Pressure sensor offset", {0xFF}, "", "-127"},
  };
  for (const auto& c : cases) {
    const ConstantDefinition def = definition(defs, c.name);
    EXPECT_EQ(no_setting_text(def, c.stored), c.none) << c.name;
    EXPECT_EQ(format_stored_value(def, c.stored), c.printed) << c.name;
  }
}

// The editor windows' own steps: what the window holds once it has shown the
// stored bytes, and after its slider moved.
TEST(ConstantValue, TheBytesAnEditorWindowHolds) {
  Definitions defs = sample("VTR-PUMP");
  struct {
    const char* name;
    std::vector<uint8_t> stored;
    bool out_of_range;           // the slider's value: the message and the default
    std::vector<uint8_t> shown;  // held once shown
    int moved_to;                // the slider moved there
    std::vector<uint8_t> moved;  // held then
  } cases[] = {
      // Limits -50..50, default 0.
      {"Pressure sensor offset", {0x85}, false, {0x85}, -12, {0x8C}},
      {"Pressure sensor offset", {0x80}, false, {0x80}, 0, {0x00}},  // a negative zero
      {"Pressure sensor offset", {0x7F}, true, {0x00}, 50, {0x32}},
      // Limits -20..20, defaults 1 and 0x85; the switch byte is a setting's
      // only once one is chosen.
      {"Speed trim", {5, 0x8A}, false, {5, 0x8A}, 3, {5, 0x03}},
      {"Speed trim", {0, 0xFF}, true, {0, 0x85}, -20, {0, 0x94}},
      {"Rotation direction", {7}, false, {7}, 0, {7}},  // no slider
      {"Alarm relay enables", {0xA5}, false, {0xA5}, 0, {0xA5}},
  };
  for (const auto& c : cases) {
    const ConstantDefinition def = definition(defs, c.name);
    EXPECT_EQ(slider_out_of_range(def, c.stored), c.out_of_range) << c.name;
    const std::vector<uint8_t> shown = shown_bytes(def, c.stored);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(decode_value(def, shown).number, editor_value(def, c.stored).number) << c.name;
    EXPECT_EQ(slider_moved(def, shown, c.moved_to), c.moved) << c.name;
  }
}

// An editor window reads its function in its own kind's shape, with the
// captions only it shows.
TEST(ConstantValue, AnEditorReadsItsFunctionInItsKindsShape) {
  Definitions defs = sample("VTR-PUMP");
  std::vector<std::string> nearest;
  const int index = find_constant(defs, "Speed trim", nearest);
  ConstantDefinition def;
  std::string error;
  ASSERT_TRUE(
      read_constant_definition(defs, index, editor_kind(EditorKind::switched_slider), def, error))
      << error;
  EXPECT_EQ(def.title, "Speed Trim");
  EXPECT_EQ(def.frame, "Speed trim mode");
  EXPECT_EQ(def.captions, (std::vector<std::string>{"Automatic trim", "Fixed trim"}));
  EXPECT_EQ(def.second_lines,
            (std::vector<std::string>{"The controller matches the speed to the load.",
                                      "The speed is offset by the value below."}));
  EXPECT_EQ(def.note, "Percent of rated speed");
  EXPECT_EQ(def.limits.minimum, -20);
  EXPECT_EQ(def.addresses, (std::vector<int16_t>{258, 259}));

  // In another kind's shape the block says what is wrong with it so.
  EXPECT_FALSE(
      read_constant_definition(defs, index, editor_kind(EditorKind::signed_slider), def, error));
  EXPECT_EQ(def.name, "Speed trim");
  EXPECT_FALSE(error.empty());
}

TEST(ConstantValue, WordsThatSayNoValue) {
  Definitions defs = sample("VTR-PUMP");
  struct {
    const char* name;
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {"Alarm relay enables", {"101010101"}, "bits are eight binary digits"},
      {"Alarm relay enables", {"1"}, "bits are eight binary digits"},
      {"Alarm relay enables", {"0000001"}, "bits are eight binary digits"},
      {"Alarm relay enables", {"0b1010"}, "bits are eight binary digits"},
      {"Alarm relay enables", {"0b"}, "bits are eight binary digits"},
      {"Alarm relay enables", {"+Nothing"}, "no bit is named \"Nothing\""},
      {"Alarm relay enables", {"Phase loss"}, "bits are eight binary digits"},
      {"Pressure sensor offset", {"1.5"}, "the value is a whole number"},
      {"Pressure sensor offset", {"5", "6"}, "the value is a whole number"},
      {"Speed trim", {"third", "5"}, "the value is the setting"},
      {"Speed trim", {"5"}, "the value is the setting"},
      {"Rotation direction", {"up"}, "the value is first or second"},
  };
  for (const auto& c : cases) {
    const ConstantDefinition def = definition(defs, c.name);
    ConstantValue v;
    std::string error;
    EXPECT_FALSE(parse_value(def, c.words, ConstantValue{}, v, error)) << c.words[0];
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // Limits are the caller's to check.
  const ConstantDefinition offset = definition(defs, "Pressure sensor offset");
  EXPECT_FALSE(within_limits(offset, ConstantValue{0, false, 51}));
  EXPECT_TRUE(within_limits(offset, ConstantValue{0, false, -50}));
}

// Bits named like numbers, and names that differ only in case. A word that
// is one bit's name and another bit's number is refused rather than guessed;
// an exact name wins over one that differs only in case, as for constants.
TEST(ConstantValue, BitNamesAgainstNumbersAndCase) {
  Definitions defs;
  ASSERT_TRUE(
      defs.load_text("FUNCTION\nOdd bits\nx\nD8LR\nADDRESS\n300\nDEFAULT\n0\nDATA\nt\nf\nL\nR\n"
                     "0\nPump\nPUMP\n6\nSpare\nSpare\nValve\nvalve\nEND\n"));
  const ConstantDefinition def = definition(defs, "Odd bits");
  struct {
    const char* word;
    int bits;  // -1: refused
    const char* error;
  } cases[] = {
      {"+0", 0x01, ""},  // bit 0's name and number agree
      {"+3", 0x08, ""},  // a number that is no name
      {"+Pump", 0x02, ""},
      {"+PUMP", 0x04, ""},
      {"+Valve", 0x40, ""},
      {"+valve", 0x80, ""},
      {"+6", -1, "\"6\" is bit 3's name but bit 6's number; give all eight bits as binary digits"},
      {"+pump", -1, "\"pump\" names more than one bit"},
      {"+Spare", -1, "\"Spare\" names more than one bit"},
      {"+VALVE", -1, "\"VALVE\" names more than one bit"},
  };
  for (const auto& c : cases) {
    ConstantValue v;
    std::string error;
    const bool parsed = parse_value(def, {c.word}, ConstantValue{}, v, error);
    EXPECT_EQ(parsed, c.bits >= 0) << c.word << ": " << error;
    if (c.bits >= 0)
      EXPECT_EQ(v.bits, c.bits) << c.word;
    else
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.word << ": " << error;
  }
}

TEST(ConstantLookup, ExactThenCaseIgnoredThenTheNearest) {
  Definitions defs;
  ASSERT_TRUE(defs.load_text(kOddDefinitions));
  std::vector<std::string> nearest;
  EXPECT_EQ(find_constant(defs, "Mode", nearest), 0);
  EXPECT_EQ(find_constant(defs, "mode", nearest), 2);
  EXPECT_EQ(find_constant(defs, "MODE BITS", nearest), 1);
  // "MODE" answers to two names as case goes: neither is taken.
  EXPECT_EQ(find_constant(defs, "MODE", nearest), -1);
  EXPECT_EQ(nearest, (std::vector<std::string>{"Mode", "mode"}));
  EXPECT_EQ(find_constant(defs, "Brokn", nearest), -1);
  EXPECT_EQ(nearest.front(), "Broken");
  EXPECT_EQ(find_constant(defs, "bits", nearest), -1);
  EXPECT_EQ(nearest.front(), "Mode bits");  // holds what was typed
}

// Opening the table reads each byte the definitions use once, in address
// order, and nothing else; writing sends only the changed bytes, in address
// order, then reads them back.
TEST(ConstantTable, ReadsOnlyTheUsedBytesAndWritesOnlyChanges) {
  test::SimUnit unit;
  Connection& conn = unit.open();
  Definitions defs;
  ASSERT_TRUE(defs.load_text(kOddDefinitions));
  write_eeprom_byte(300, 0x05, conn);
  unit.clear_trace();
  ConstantTable table;
  NullLogSink log;
  table.read(defs, conn, log);
  EXPECT_EQ(exchanges(unit), (std::vector<std::string>{"R 300"}));
  ASSERT_EQ(table.rows().size(), 4u);
  EXPECT_EQ(table.rows()[2].error, "no editor answers to its type");
  EXPECT_NE(table.rows()[3].error.find("low"), std::string::npos);

  // The picture choice and the bits share byte 300: a change to one shows
  // in the other, and a change back is no change.
  table.change(0, ConstantValue{0, false, 0});
  EXPECT_TRUE(table.changed(0) && table.changed(1));
  EXPECT_EQ(format_value(table.rows()[1].def, table.current_value(1)), "00000000");
  table.change(1, ConstantValue{0x05, false, 0});
  EXPECT_FALSE(table.has_changes());
  table.change(1, ConstantValue{0x04, false, 0});
  table.revert();
  EXPECT_FALSE(table.has_changes());
  EXPECT_TRUE(exchanges(unit).size() == 1);

  table.change(1, ConstantValue{0x0F, false, 0});
  unit.clear_trace();
  EXPECT_TRUE(table.write(conn, write_byte_only).empty());
  EXPECT_EQ(exchanges(unit), (std::vector<std::string>{"W 300 0x0F", "R 300"}));
  EXPECT_FALSE(table.has_changes());
  EXPECT_EQ(unit.eeprom()[300], 0x0F);
}

// A constant whose definitions put a byte outside the EEPROM (0..2047) cannot
// be read, and nothing is read or written for it; the others stay usable.
TEST(ConstantTable, AConstantOutsideTheEepromIsUnusableAlone) {
  test::SimUnit unit;
  Connection& conn = unit.open();
  Definitions defs;
  ASSERT_TRUE(defs.load_text(
      "FUNCTION\nBelow\nx\nD8P1\nADDRESS\n-1\nDEFAULT\n1\nDATA\nt\nf\nOn\na\nOff\nb\nn\np\nq\n"
      "FUNCTION\nPast\nx\nD8SL2\nADDRESS\n5\n2048\nDEFAULT\n0\n0\nDATA\nt\nf\nOn\na\nOff\nb\nn\n-"
      "5\n5\n"
      "FUNCTION\nLast\nx\nD8SL1\nADDRESS\n2047\nDEFAULT\n0\nDATA\nt\nf\nn\n-5\n5\n"
      "FUNCTION\nFirst\nx\nD8P1\nADDRESS\n0\nDEFAULT\n1\nDATA\nt\nf\nOn\na\nOff\nb\nn\np\nq\n"
      "END\n"));
  unit.clear_trace();
  ConstantTable table;
  NullLogSink log;
  table.read(defs, conn, log);
  EXPECT_EQ(exchanges(unit), (std::vector<std::string>{"R 0", "R 2047"}));
  ASSERT_EQ(table.rows().size(), 4u);
  EXPECT_EQ(table.rows()[0].error, "the address -1 lies outside the EEPROM (0..2047)");
  EXPECT_EQ(table.rows()[1].error, "the address 2048 lies outside the EEPROM (0..2047)");
  EXPECT_TRUE(table.rows()[2].usable() && table.rows()[3].usable());
  table.change(0, ConstantValue{0, true, 0});
  table.change(1, ConstantValue{0, false, 3});
  EXPECT_FALSE(table.has_changes());
}

TEST(ConstantTable, WritesInAddressOrderAndReportsBytesNotKept) {
  test::SimUnit unit("worn=259");
  Connection& conn = unit.open();
  Definitions defs = sample("VTR-PUMP");
  ConstantTable table;
  NullLogSink log;
  unit.clear_trace();
  table.read(defs, conn, log);
  std::vector<std::string> reads;
  for (int a = 256; a <= 265; ++a) reads.push_back("R " + std::to_string(a));
  EXPECT_EQ(exchanges(unit), reads);  // 10 bytes of the 20 in the constants area

  table.change(6, ConstantValue{0, true, 15});  // Dry run protection: 263 from 0 to 1
  table.change(2, ConstantValue{0, false, 7});  // Speed trim: 258 from 1 to 0, 259 to 7
  table.change(1, ConstantValue{0, false, 0});  // Pressure sensor offset: no change
  unit.clear_trace();
  const std::vector<ByteNotKept> not_kept = table.write(conn, write_byte_only);
  EXPECT_EQ(exchanges(unit), (std::vector<std::string>{"W 258 0x00", "W 259 0x07", "W 263 0x01",
                                                       "R 258", "R 259", "R 263"}));
  ASSERT_EQ(not_kept.size(), 1u);
  EXPECT_EQ(not_kept[0].address, 259);
  EXPECT_EQ(not_kept[0].wanted, 0x07);
  EXPECT_EQ(not_kept[0].held, 0x85);
  // What the unit holds is what the table shows now.
  EXPECT_EQ(format_value(table.rows()[2].def, table.current_value(2)), "second -5");
}

// "Changed from default" is the decoded value against the default's, and a
// reset to the default is a change like any other, shared bytes included.
TEST(ConstantTable, ResetToDefaultIsAnUnwrittenChange) {
  test::SimUnit unit;
  Connection& conn = unit.open();
  Definitions defs;
  ASSERT_TRUE(defs.load_text(kOddDefinitions));
  write_eeprom_byte(300, 0x05, conn);
  ConstantTable table;
  NullLogSink log;
  table.read(defs, conn, log);
  // 0x05 is the picture choice's first setting, its default (1), but not the
  // bits' default (0x01); rows that cannot be read differ from nothing.
  EXPECT_FALSE(table.differs_from_default(0));
  EXPECT_TRUE(table.differs_from_default(1));
  EXPECT_FALSE(table.differs_from_default(2) || table.differs_from_default(3));
  EXPECT_EQ(differs_from_default(table.rows()[1].def, std::vector<uint8_t>{0x01}), false);

  table.reset_to_default(1);
  EXPECT_TRUE(table.changed(0) && table.changed(1));
  EXPECT_FALSE(table.differs_from_default(1));
  EXPECT_EQ(table.change_count(), 1u);
  table.revert();
  EXPECT_TRUE(table.differs_from_default(1));

  // The picture choice's reset writes its setting byte as 1, which is also
  // the bits' default.
  table.reset_to_default(0);
  EXPECT_FALSE(table.differs_from_default(1));
  table.reset_to_default(3);
  EXPECT_EQ(table.change_count(), 1u);
  unit.clear_trace();
  EXPECT_TRUE(table.write(conn, write_byte_only).empty());
  EXPECT_EQ(exchanges(unit), (std::vector<std::string>{"W 300 0x01", "R 300"}));
}
