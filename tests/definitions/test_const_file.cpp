/*
 * Feeds definition files to load_definitions and checks the messages shown and the state left in
 * Definitions: names, types, offsets, numbers and the line cursor. The Reader fixture writes each
 * text into a temporary folder, loads it and hands back the messages, so an empty string means
 * success. Blocks builds on it: a text must be loaded first, because read_function_block then
 * searches that stored text for the ADDRESS, DEFAULT and DATA lines of a listed function.
 * Positions in the stored text count from 1 and its lines end in a single CR. The Cursor tests set
 * text and position by hand, without a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "core/common/file_io.h"
#include "core/definitions/const_file.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::TempDir;

namespace {

// The closing slash matters: load_fixture appends the bare file name.
const std::string kFixtures = VANTREL_FIXTURES_DIR "/definitions/";

std::string lines_crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Reads `text` as the definitions file of application "APP" through the
// program's entry point; returns the messages it showed.
class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_test_handlers();
    // The result is dropped on purpose. Taking the messages empties the store, so text left over
    // from before cannot spoil the exact comparisons in the test.
    test::take_messages();
  }
  // The name serves both as file name and as application name, so the two agree. A second call
  // with the same name overwrites the first file.
  std::string load_text(const std::string& text, const std::string& name = "APP") {
    test::write_file(dir / (name + ".def"), text);
    load_definitions(app_dir(), name, defs);
    return test::take_messages();
  }
  // The fixture is copied to APP.def, so a failure message names APP and not the fixture.
  std::string load_fixture(const std::string& file) {
    return load_text(test::read_file(kFixtures + file));
  }
  // load_definitions is given the folder with its slash.
  std::string app_dir() const { return dir.path().string() + "/"; }
  // 1-based line number of the line that starts at `position`.
  int line_at(int position) const {
    return 1 + static_cast<int>(
                   std::count(defs.def_text.begin(), defs.def_text.begin() + (position - 1), '\r'));
  }

  TempDir dir;
  // Kept from one load to the next within a test. Tests that need a clean start assign a new
  // Definitions; others rely on what the earlier load left.
  Definitions defs;
};

const std::string kFailed = "Error - File APP.def not found.  All constant operations suspended.\n";

}  // namespace

TEST_F(Reader, ExampleLayoutWithEveryKindOfLineEnd) {
  const std::string crlf = test::read_file(kFixtures + "example.def");
  // Both variants come from the CRLF text by dropping one of its two characters. The fourth text
  // in the loop below also loses the final LF, so its END line has no line end at all.
  std::string lf = crlf, cr = crlf;
  std::erase(lf, '\r');
  std::erase(cr, '\n');
  for (const std::string& text : {crlf, lf, cr, lf.substr(0, lf.size() - 1)}) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 14)));
    // Without the reset, values from the previous variant could satisfy the checks below.
    defs = Definitions();
    EXPECT_EQ(load_text(text), "");
    EXPECT_TRUE(defs.constants_enabled);
    EXPECT_EQ(defs.def_application, "EX-1");
    EXPECT_EQ(defs.def_version, "0.9 beta");
    EXPECT_EQ(defs.const_start, 1024);
    EXPECT_EQ(defs.const_size, 20);
    ASSERT_EQ(defs.function_count, 2);
    EXPECT_EQ(defs.function_names[0], "Output enables");
    EXPECT_EQ(defs.function_names[1], "Fan trim");
    EXPECT_EQ(defs.function_types[0], "D8LR");
    EXPECT_EQ(defs.function_types[1], "D8SL2");
    EXPECT_EQ(line_at(defs.function_offsets[0]), 12);
    EXPECT_EQ(line_at(defs.function_offsets[1]), 33);
    // The offset is that of the type line, counted from 1, while substr counts from 0.
    EXPECT_EQ(defs.def_text.substr(defs.function_offsets[1] - 1, 6), "D8SL2\r");
    // Fifty lines, each followed by one CR and nothing else.
    EXPECT_EQ(std::count(defs.def_text.begin(), defs.def_text.end(), '\r'), 50);
    EXPECT_EQ(defs.def_text.find('\n'), std::string::npos);
    EXPECT_EQ(defs.def_line, "END");
  }
}

TEST_F(Reader, FailuresShowTheOneMessageAndSuspendConstants) {
  // One complete function and no END. It explains the count of 1 after each failure that starts
  // with this text: the function was listed before the reading broke off.
  const std::string head = lines_crlf({"APPLICATION", "APP", "FUNCTION", "Kept", "", "D8LR"});
  // The numeric cases cover values just outside or well beyond 16 signed bits (-32769, 40000) and
  // forms a lenient number parser might accept, such as "12A", " 12" or "0x10". The last case
  // gives a second function a name but no type line, so it is not counted.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"no END", head},
      {"END with a trailing blank", head + "END \r\n"},
      {"END in lower case", head + "end\r\n"},
      {"tab before END", head + "\tEND\r\n"},
      {"START then an empty line", head + lines_crlf({"START", "", "END"})},
      {"START 12A", head + lines_crlf({"START", "12A", "END"})},
      {"START 40000", head + lines_crlf({"START", "40000", "END"})},
      {"START -32769", head + lines_crlf({"START", "-32769", "END"})},
      {"START with a blank", head + lines_crlf({"START", " 12", "END"})},
      {"SIZE 1.5", head + lines_crlf({"SIZE", "1.5", "END"})},
      {"SIZE in hex", head + lines_crlf({"SIZE", "0x10", "END"})},
      {"SIZE with two signs", head + lines_crlf({"SIZE", "+-5", "END"})},
      {"START with two signs", head + lines_crlf({"START", "-+5", "END"})},
      {"START with two minus signs", head + lines_crlf({"START", "--5", "END"})},
      {"FUNCTION at the end", head + lines_crlf({"FUNCTION", "cut"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defs = Definitions();
    // Set to true so that the false checked below must come from the failed load.
    defs.constants_enabled = true;
    EXPECT_EQ(load_text(c.text), kFailed);
    EXPECT_FALSE(defs.constants_enabled);
    // What was read before the failure stays; the count is of whole functions.
    EXPECT_EQ(defs.function_count, c.text.empty() ? 0 : 1);
  }
}

TEST_F(Reader, MissingFileFailsLikeABrokenOne) {
  load_definitions(app_dir(), "NOPE", defs);
  EXPECT_EQ(test::take_messages(),
            "Error - File NOPE.def not found.  All constant operations suspended.\n");
  EXPECT_FALSE(defs.constants_enabled);
}

// What stands where the definitions file should be: a folder, a FIFO with
// nothing behind it, a device, or far more than can ever be read.
TEST_F(Reader, WhatIsNoDefinitionsFileFailsWithTheMessage) {
  std::filesystem::create_directory(dir / "APP.def");
  load_definitions(app_dir(), "APP", defs);
  EXPECT_EQ(test::take_messages(), kFailed);
  EXPECT_FALSE(defs.constants_enabled);
  std::filesystem::remove(dir / "APP.def");
  // An ordinary blocking open of a FIFO without a writer waits forever, so a loader that simply
  // opened the path would hang here instead of failing.
  ASSERT_EQ(mkfifo((dir / "APP.def").c_str(), 0644), 0);
  load_definitions(app_dir(), "APP", defs);
  EXPECT_EQ(test::take_messages(), kFailed);
  std::filesystem::remove(dir / "APP.def");
  // This device delivers zero bytes without end; a loader that read until end of file would not
  // return.
  std::filesystem::create_symlink("/dev/zero", dir / "APP.def");
  load_definitions(app_dir(), "APP", defs);
  EXPECT_EQ(test::take_messages(), kFailed);
  std::filesystem::remove(dir / "APP.def");
  test::write_file(dir / "APP.def", lines_crlf({"FUNCTION", "F", "", "D8LR", "END"}));
  // Growing the file pads it with zero bytes after a valid END, so only the size can be the reason
  // for the refusal. The same content at exactly the limit loads further down, which makes the
  // limit inclusive.
  std::filesystem::resize_file(dir / "APP.def", kMaxDefinitionsFileSize + 1);
  load_definitions(app_dir(), "APP", defs);
  EXPECT_EQ(test::take_messages(), kFailed);
  std::filesystem::resize_file(dir / "APP.def", kMaxDefinitionsFileSize);
  load_definitions(app_dir(), "APP", defs);
  EXPECT_EQ(test::take_messages(), "");
  EXPECT_TRUE(defs.constants_enabled);
}

TEST_F(Reader, NumbersAtTheEdgesOfSixteenBits) {
  // Both ends of the signed 16-bit range are accepted, and so is a single leading plus sign.
  EXPECT_EQ(load_text(lines_crlf({"START", "-32768", "SIZE", "+32767", "END"})), "");
  EXPECT_EQ(defs.const_start, -32768);
  EXPECT_EQ(defs.const_size, 32767);
}

TEST_F(Reader, TwoHundredAndOneFunctionsButNotOneMore) {
  std::string text;
  for (int i = 0; i < 201; ++i)
    text += lines_crlf({"FUNCTION", "F" + std::to_string(i), "", "D8LR"});
  // END is added to a temporary copy only; text stays open so that one more function can be
  // appended below.
  EXPECT_EQ(load_text(text + "END\r\n"), "");
  EXPECT_EQ(defs.function_count, 201);
  EXPECT_EQ(defs.function_names[200], "F200");

  // The file is there: the message names the limit, not a missing file.
  text += lines_crlf({"FUNCTION", "F201", "", "D8LR", "END"});
  EXPECT_EQ(load_text(text),
            "Error - File APP.def holds more than 201 constants.  All constant operations "
            "suspended.\n");
  EXPECT_FALSE(defs.constants_enabled);
  // The first 201 functions stay listed; the one too many is not counted.
  EXPECT_EQ(defs.function_count, 201);
}

TEST_F(Reader, KeywordsMatchWholeLinesOnly) {
  EXPECT_EQ(load_fixture("near-keywords.def"), "");
  EXPECT_EQ(defs.def_application, "NK");
  // A name reading END is a name; a caption reading END ends the reading, so
  // the function after it is not listed.
  ASSERT_EQ(defs.function_count, 2);
  EXPECT_EQ(defs.function_names[0], "END");
  EXPECT_EQ(defs.function_names[1], "Stops here");
  EXPECT_EQ(defs.def_line, "END");
  // After a read, def_pos stands just past the line's CR. One less is the CR itself, which still
  // counts as the caption line; def_pos would give 34.
  EXPECT_EQ(line_at(defs.def_pos - 1), 33);  // the caption line
}

TEST_F(Reader, AValueLineIsTestedByTheLaterKeywordsOfItsPass) {
  // The APPLICATION value reads VERSION, so the line after it is the version.
  EXPECT_EQ(load_text(lines_crlf({"APPLICATION", "VERSION", "2.0", "END"})), "");
  EXPECT_EQ(defs.def_application, "VERSION");
  EXPECT_EQ(defs.def_version, "2.0");
}

TEST_F(Reader, SecondReadListsOnlyTheNewApplication) {
  EXPECT_EQ(load_fixture("example.def"), "");
  const std::string old_version = defs.def_version;
  EXPECT_EQ(load_text(lines_crlf({"Another application, without a version.", "APPLICATION", "NEW",
                                  "FUNCTION", "Only one", "", "D8P1", "END"}),
                      "NEW"),
            "");
  ASSERT_EQ(defs.function_count, 1);
  EXPECT_EQ(defs.function_names[0], "Only one");
  EXPECT_EQ(defs.def_application, "NEW");
  EXPECT_EQ(defs.def_version, old_version);  // no VERSION: the earlier value stays
  EXPECT_EQ(defs.def_text.substr(defs.function_offsets[0] - 1, 5), "D8P1\r");
  // The type is the seventh line of the new text: the free line, APPLICATION, NEW, FUNCTION, the
  // name, the empty line, D8P1. The offset therefore refers to the new text alone, not to one
  // appended to the old.
  EXPECT_EQ(line_at(defs.function_offsets[0]), 7);
}

TEST_F(Reader, OnlyTheFirst32766CharactersCanBeParsed) {
  // LF line ends, so that positions in the file and in the text agree. The
  // END line's CR lands at position `cr`.
  auto text_with_end_cr_at = [](std::size_t cr) {
    std::string text;
    const std::size_t filler = cr - 4;  // "END" and its line end are the last four
    while (text.size() + 1000 < filler) text += std::string(999, 'x') + "\n";
    // Fills up to exactly `filler` characters. For cr = 32766 the filler is 32762: 32 lines of
    // 1000 make 32000, then 761 y and a line end, so END takes 32763 to 32765 and its line end
    // 32766. The strict comparison in the loop leaves room for at least that last line end.
    text += std::string(filler - text.size() - 1, 'y') + "\n";
    return text + "END\n";
  };
  EXPECT_EQ(load_text(text_with_end_cr_at(32766)), "");
  EXPECT_EQ(defs.def_text.size(), 32766u);
  // One past the last CR, and the greatest value a signed 16-bit position can hold.
  EXPECT_EQ(defs.def_pos, 32767);
  EXPECT_EQ(load_text(text_with_end_cr_at(32767)), kFailed);
}

TEST(Cursor, NextLineOnTheLastLineThenNoMore) {
  Definitions d;
  d.def_text = "one\r\rlast\r";
  int16_t at = 0;
  // Positions start at 1, so this is the first character, not the second.
  d.def_pos = 1;
  ASSERT_TRUE(d.next_def_line(at));
  EXPECT_EQ(at, 1);
  ASSERT_TRUE(d.next_def_line(at));
  // An empty line is read successfully; only running out of text returns false.
  EXPECT_EQ(d.def_line, "");
  EXPECT_EQ(d.def_len, 0);
  ASSERT_TRUE(d.next_def_line(at));
  EXPECT_EQ(at, 6);
  EXPECT_EQ(d.def_line, "last");
  EXPECT_EQ(d.def_len, 4);
  EXPECT_EQ(d.def_pos, 11);
  EXPECT_FALSE(d.next_def_line(at));
  EXPECT_EQ(d.def_line, "last");  // a failed read changes nothing
}

TEST(Cursor, SkipTestsTheCurrentLineFirst) {
  Definitions d;
  d.def_text = "DATA\rx\rDATA\r";
  d.def_line = "DATA";
  // An arbitrary position inside a line. It must stay at 3, because the current line already
  // matches and nothing is read.
  d.def_pos = 3;
  EXPECT_TRUE(d.skip_to_data());
  EXPECT_EQ(d.def_pos, 3);
  d.def_line = "x";
  // Start of the "x" line. The search reads "x", then the DATA line at 8 to 11 with its CR at 12,
  // and stops at 13.
  d.def_pos = 6;
  EXPECT_TRUE(d.skip_to_data());
  EXPECT_EQ(d.def_pos, 13);
  EXPECT_FALSE(d.skip_to_address());  // runs to the end of the text
}

class Blocks : public Reader {
 protected:
  void SetUp() override {
    Reader::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a text that
    // did not load.
    ASSERT_EQ(load_fixture("blocks.def"), "");
  }
  FunctionBlock block;
  std::string error;
};

TEST_F(Blocks, ExampleBlocksAsTheEditorsReadThem) {
  ASSERT_EQ(load_fixture("example.def"), "");
  // The numbers are the function's index from 0, how many addresses and defaults to read, and how
  // many DATA lines.
  ASSERT_TRUE(read_function_block(defs, 1, 2, 9, block, error)) << error;
  EXPECT_EQ(block.addresses, (std::vector<int16_t>{1025, 1026}));
  EXPECT_EQ(block.defaults, (std::vector<uint8_t>{1, 138}));
  ASSERT_EQ(block.data.size(), 9u);
  EXPECT_EQ(block.data.front(), "Fan Trim");
  EXPECT_EQ(block.data.back(), "20");
  ASSERT_TRUE(read_function_block(defs, 0, 1, 12, block, error)) << error;
  EXPECT_EQ(block.addresses, (std::vector<int16_t>{1024}));
  EXPECT_EQ(block.data[11], "Bit 7");
}

TEST_F(Blocks, BlocksInAnyOrder) {
  ASSERT_TRUE(read_function_block(defs, 0, 1, 9, block, error)) << error;
  EXPECT_EQ(block.addresses, (std::vector<int16_t>{400}));
  EXPECT_EQ(block.defaults, (std::vector<uint8_t>{1}));
  EXPECT_EQ(block.data[8], "two.png");
}

TEST_F(Blocks, SkipsRunIntoTheFollowingFunctionsAndPastEnd) {
  ASSERT_TRUE(read_function_block(defs, 1, 1, 5, block, error)) << error;
  EXPECT_EQ(block.addresses, (std::vector<int16_t>{401}));
  EXPECT_EQ(block.defaults, (std::vector<uint8_t>{7}));  // the next function's
  // The search for a block does not stop at END, although the listing of functions does.
  ASSERT_TRUE(read_function_block(defs, 3, 1, 5, block, error)) << error;
  EXPECT_EQ(block.defaults, (std::vector<uint8_t>{9}));  // found after END
}

TEST_F(Blocks, ASkipThatFindsNothingFails) {
  // Loading succeeds without a DEFAULT block because it only lists functions; the lack shows when
  // the block is read.
  ASSERT_EQ(load_text(lines_crlf({"FUNCTION", "No default", "", "D8SL1", "ADDRESS", "5", "DATA",
                                  "a", "b", "c", "1", "2", "END"})),
            "");
  EXPECT_FALSE(read_function_block(defs, 0, 1, 5, block, error));
  EXPECT_NE(error.find("DEFAULT"), std::string::npos);
}

// The file ends inside a block (blocks are searched past END as well): the
// editor must not open on half a block.
TEST_F(Blocks, ABlockThatEndsTooEarlyFails) {
  const struct {
    std::vector<std::string> lines;
    const char* error;
  } cases[] = {
      {{"ADDRESS", "5", "6"}, "the ADDRESS block ends too early"},
      {{"ADDRESS", "5", "6", "7", "DEFAULT", "0", "1"}, "the DEFAULT block ends too early"},
      {{"ADDRESS", "5", "6", "7", "DEFAULT", "0", "1", "2", "DATA", "a", "b"},
       "the DATA block ends too early"},
  };
  for (const auto& c : cases) {
    // END comes before the blocks, so the load succeeds and the cut-off is met only by the block
    // search.
    std::string text = lines_crlf({"FUNCTION", "Cut", "", "D8LR", "END"});
    for (const std::string& line : c.lines) text += line + "\r\n";
    ASSERT_EQ(load_text(text), "");
    // Three addresses, three defaults and four DATA lines are asked for. Each case completes the
    // blocks before the one it cuts, so the error must name that one: two of three addresses, two
    // of three defaults, or two of four DATA lines.
    EXPECT_FALSE(read_function_block(defs, 0, 3, 4, block, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(Blocks, BadValuesAreRefused) {
  // Addresses must fit 16 signed bits and defaults one unsigned byte, so 40000, 256 and -1 are out
  // of range while "12A" and "x" are no numbers. The text around them is complete, which leaves
  // the value as the only reason to fail.
  struct Case {
    const char* address;
    const char* default_value;
  } cases[] = {{"12A", "0"}, {"40000", "0"}, {"5", "256"}, {"5", "-1"}, {"5", "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + "/" + c.default_value);
    ASSERT_EQ(load_text(lines_crlf({"FUNCTION", "F", "", "D8LR", "ADDRESS", c.address, "DEFAULT",
                                    c.default_value, "DATA", "only one", "END"})),
              "");
    EXPECT_FALSE(read_function_block(defs, 0, 1, 1, block, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(Blocks, AStaleKeywordInTheCurrentLineDoesNotShortenTheSearch) {
  // An earlier read left "ADDRESS" as the current line (a caption of that
  // text); the search must still begin at the function's own type line.
  defs.def_line = "ADDRESS";
  // The skips test the current line before reading on, so a leftover "ADDRESS" would count as
  // found and the values would be taken from the wrong place.
  ASSERT_TRUE(read_function_block(defs, 0, 1, 9, block, error)) << error;
  EXPECT_EQ(block.addresses, (std::vector<int16_t>{400}));
}

TEST_F(Blocks, OnlyListedFunctionsCanBeRead) {
  // Index 3 is the last function of this fixture, so 4 is the first index past the list.
  EXPECT_FALSE(read_function_block(defs, 4, 1, 5, block, error));
  EXPECT_FALSE(read_function_block(defs, -1, 1, 5, block, error));
}

TEST_F(Reader, ApplicationNamesThatWouldLeaveTheFolderAreNotUsed) {
  // A file the name would reach if it were used as a path.
  std::filesystem::create_directories(dir / "programs");
  test::write_file(dir / "evil.def", lines_crlf({"FUNCTION", "Reached", "", "D8LR", "END"}));
  // The program folder lies one level below evil.def, so "../evil" would reach a file that loads
  // without error.
  const std::string programs = (dir / "programs").string() + "/";
  // Refused are the empty name, separators, a drive colon, control characters including 0x7F, two
  // dots in a row even inside a name, and Windows device names in either case, also with an
  // extension or trailing blanks and dots.
  for (const std::string& name :
       {std::string(), std::string("../evil"), std::string("..\\evil"), std::string(".."),
        std::string("a..b"), std::string("sub/evil"), std::string("C:evil"), std::string("ev\til"),
        std::string("evil\n"), std::string("ev\x7Fil"), std::string("COM1"), std::string("aux"),
        std::string("NUL.x"), std::string("Lpt9 . ")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(usable_app_name(name));
    // A leftover count, to show that a refused name also clears the list of functions.
    defs.function_count = 3;
    load_definitions(programs, name, defs);
    EXPECT_EQ(test::take_messages(),
              "Error - File " + name + ".def not found.  All constant operations suspended.\n");
    EXPECT_FALSE(defs.constants_enabled);
    EXPECT_EQ(defs.function_count, 0);
  }
  // A single dot, a blank inside the name and bytes above 0x7F are allowed.
  for (const char* name : {"VTR-PUMP", "A.B", "x", "Pumpe \xC4 1"})
    EXPECT_TRUE(usable_app_name(name));
}

TEST_F(Reader, TextIsKeptInTheFilesCodePage) {
  // Windows-1252 bytes stay as they are; the windows convert them.
  EXPECT_EQ(load_text(lines_crlf({"FUNCTION", "Temp\xE9rature \x80", "", "D8SL1", "END"})), "");
  EXPECT_EQ(defs.function_names[0], "Temp\xE9rature \x80");
}
