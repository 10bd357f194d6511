// Files that are bad, or odd but good. A refused file is named with its line
// and leaves the unit untouched; an odd one loads as it should. The cases the
// transfer and definitions tests hold already are not repeated here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/definitions/const_file.h"
#include "core/editing/editor_blocks.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "transfer/recording_sink.h"

using namespace vantrel;
using test::SimUnit;
using test::TempDir;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

constexpr int kUserLimit = 1791;
const std::string kLong(100000, 'x');     // a line of 100,000 characters
const std::string kLongHex(100000, 'A');  // the same in hex digits
const std::string kFixtures = VANTREL_FIXTURES_DIR "/";

std::string fixture(const std::string& name) {
  return test::read_file(kFixtures + "reliability/" + name);
}

std::string crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

Bytes flash_part(const SimUnit& unit, std::size_t from, std::size_t size) {
  const Bytes flash = unit.flash();
  return Bytes(flash.begin() + static_cast<long>(from),
               flash.begin() + static_cast<long>(from + size));
}

// A file given to the program as the user would, from a folder of its own,
// and a unit fresh for it.
struct FileRun : ::testing::Test {
  SimUnit unit;
  TempDir dir;
  test::RecordingSink sink;

  void SetUp() override {
    unit.open();
    unit.clear_trace();
  }
  fs::path put(const std::string& name, const std::string& text) const {
    test::write_file(dir / name, text);
    return dir / name;
  }
};

using FirmwareFiles = FileRun;
using ConstantsFiles = FileRun;

const std::string kEof = ":00000001FF";

}  // namespace

// A record of 255 data bytes goes out in pieces of 16, each at its own
// address, and lands whole.
TEST_F(FirmwareFiles, ARecordOf255BytesLoadsInPieces) {
  const FirmwareLoad result =
      load_firmware(put("big.hex", fixture("record-255.hex")), sink, connection());
  ASSERT_TRUE(result.complete()) << sink.text;
  EXPECT_EQ(unit.requests().size(), 1u + 16);
  EXPECT_EQ(flash_part(unit, 0x2000, 255), test::counting_bytes(255));
  const Lines lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u + 1 + 16 + 1);
  EXPECT_EQ(lines[1], "; one data record of 255 bytes");
  EXPECT_EQ(lines[2], "Writing 2000  000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(lines[17].substr(0, 14), "Writing 20F0  ");
  EXPECT_EQ(lines[17].size(), 14u + 2 * 15);
  EXPECT_EQ(lines.back(), "Loading complete.  Errors = 0");
}

// Ctrl-Z ends a file as DOS tools leave it; a line of 100,000 characters that
// is no record is only text.
TEST_F(FirmwareFiles, OddButGoodFilesLoad) {
  const struct {
    const char* name;
    std::string text;
    std::string first_line;  // the text line the log shows before the record
  } cases[] = {
      {"ctrl-z-after.hex", fixture("ctrl-z-after.hex"),
       "; ends with Ctrl-Z after the last line end"},
      {"ctrl-z-glued.hex", fixture("ctrl-z-glued.hex"),
       "; ends with Ctrl-Z right after the end record"},
      {"long-comment.hex", crlf({";" + kLong, ":03200000010203D7", kEof}), ";" + kLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit.clear_trace();
    const FirmwareLoad result = load_firmware(put(c.name, c.text), sink, connection());
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(sink.lines(), (Lines{"Erase Flash OK.", c.first_line, "Writing 2000  010203",
                                   "Loading complete.  Errors = 0"}));
    EXPECT_EQ(unit.requests().size(), 2u);
    EXPECT_EQ(flash_part(unit, 0x2000, 3), (Bytes{1, 2, 3}));
  }
}

TEST_F(FirmwareFiles, ARecordLineOf100000CharactersIsRefused) {
  const Bytes flash = unit.flash();
  const struct {
    std::string line;
    const char* reason;
  } cases[] = {
      {":" + kLongHex, "the line's length does not agree with its byte count"},
      {":" + kLong, "characters other than hex digits"},
      {":10200000" + kLongHex, "the line's length does not agree with its byte count"},
  };
  for (const auto& c : cases) {
    const FirmwareLoad result =
        load_firmware(put("long.hex", crlf({"; header", c.line, kEof})), sink, connection());
    EXPECT_EQ(result.outcome, FirmwareLoad::Outcome::refused);
    EXPECT_EQ(sink.lines(),
              (Lines{std::string("Error in file long.hex at line 2 - ") + c.reason,
                     "Nothing was erased or written.", "Loading failed.  Errors =  1"}));
    EXPECT_TRUE(unit.trace().empty());
  }
  EXPECT_EQ(unit.flash(), flash);
}

// Blank lines go to the log as they stand, and a Ctrl-Z after the end record
// is never read.
TEST_F(ConstantsFiles, BlankLinesAndCtrlZ) {
  const ConstantsLoad result = load_constants(put("x1.cst", fixture("blank-lines-ctrl-z.cst")),
                                              kUserLimit, sink, connection());
  EXPECT_EQ(result.errors, 0);
  const Lines lines = sink.lines();
  ASSERT_EQ(lines.size(), 1u + 4 + 2 + 2 + 2 + 1);
  EXPECT_EQ(Lines(lines.begin() + 5, lines.end()),
            (Lines{"Writing 12 to address - 0400", "Writing 34 to address - 0401", "", "",
                   "Writing 56 to address - 0402", "Writing 78 to address - 0403",
                   "Loading complete.  Errors = 0"}));
  const Bytes eeprom = unit.eeprom();
  EXPECT_EQ(Bytes(eeprom.begin() + 0x400, eeprom.begin() + 0x404), (Bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST_F(ConstantsFiles, LinesOf100000Characters) {
  // A text line is only text.
  EXPECT_EQ(load_constants(put("text.cst", crlf({kLong, ":020400031234FF", kEof})), kUserLimit,
                           sink, connection())
                .errors,
            0);
  EXPECT_EQ(sink.lines(),
            (Lines{"Writing constants to EEPROM...", kLong, "Writing 12 to address - 0400",
                   "Writing 34 to address - 0401", "Loading complete.  Errors = 0"}));
  // A record line is refused with its line, before the first byte.
  const struct {
    std::string line;
    const char* reason;
  } cases[] = {
      {":" + kLongHex, "the line's length does not agree with its byte count"},
      {":10040003" + kLong, "characters other than hex digits"},
  };
  for (const auto& c : cases) {
    unit.clear_trace();
    const ConstantsLoad result =
        load_constants(put("long.cst", crlf({"Constants", ":020400031234FF", c.line, kEof})),
                       kUserLimit, sink, connection());
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(sink.lines(), (Lines{"Writing constants to EEPROM...",
                                   std::string("Error in file long.cst at line 3 - ") + c.reason,
                                   "Nothing was written.", "Loading failed.  Errors =  1"}));
    EXPECT_TRUE(unit.trace().empty());
  }
}

// Only the first 32,766 characters of a definitions file can be parsed. A
// 40 KB file reads when its END lies within them; the editors' block search
// that runs on past END into the rest fails with its message, not with a
// crash.
class LargeDefinitions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_test_handlers();
    test::take_messages();
  }
  // Reads `text` as application BIG's file; returns the messages shown.
  std::string load(const std::string& text) {
    test::write_file(dir / "BIG.def", text);
    load_definitions(dir.path().string() + "/", "BIG", defs);
    return test::take_messages();
  }
  static std::string filler(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "filler line, no keyword\r\n";
    return text;
  }

  TempDir dir;
  Definitions defs;
  const std::string example = test::read_file(kFixtures + "definitions/example.def");
  const std::string failed =
      "Error - File BIG.def not found.  All constant operations suspended.\n";
};

TEST_F(LargeDefinitions, FortyKilobytesAfterEndRead) {
  const std::string text = example + filler(40 * 1024) + kLong + "\r\n";
  ASSERT_GE(text.size(), 40u * 1024);
  EXPECT_EQ(load(text), "");
  EXPECT_TRUE(defs.constants_enabled);
  EXPECT_EQ(defs.function_count, 2);
  FunctionBlock block;
  EXPECT_TRUE(load_function_block(defs, 1, editor_kind(EditorKind::switched_slider), block));
  EXPECT_EQ(block.addresses, (std::vector<int16_t>{1025, 1026}));
}

TEST_F(LargeDefinitions, EndBeyondReachFails) {
  // END behind 40 KB of filler, or behind a line of 100,000 characters.
  const std::string head = example.substr(0, example.find("FUNCTION"));
  for (const std::string& text :
       {head + filler(40 * 1024) + "END\r\n", head + kLong + "\r\nEND\r\n",
        crlf({"APPLICATION", kLong, "END"})}) {
    EXPECT_EQ(load(text), failed);
    EXPECT_FALSE(defs.constants_enabled);
  }
}

TEST_F(LargeDefinitions, ABlockSearchThatRunsOutOfReachFails) {
  // The function has no DATA block; the search runs past END into the
  // filler and beyond position 32767, or into a line of 100,000 characters.
  const std::string function =
      crlf({"FUNCTION", "No data", "-", "D8LR", "ADDRESS", "1024", "DEFAULT", "1", "END"});
  for (const std::string& rest : {filler(40 * 1024) + "DATA\r\n", kLong + "\r\nDATA\r\n"}) {
    ASSERT_EQ(load(function + rest), "");
    FunctionBlock block;
    EXPECT_FALSE(load_function_block(defs, 0, editor_kind(EditorKind::bit_switches), block));
    EXPECT_EQ(test::take_messages(),
              "Error - Constant \"No data\" cannot be edited: no DATA block was found.\n");
  }
}
