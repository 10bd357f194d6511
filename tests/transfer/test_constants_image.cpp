// A constants file edited without the unit: opened with its application's
// definitions, or refused with the line or the name at fault; saved with
// only the edited bytes changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/file_io.h"
#include "core/editing/constant_table.h"
#include "core/transfer/constants_image.h"
#include "support/sim_unit.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

const std::string kSamples = std::string(VANTREL_SAMPLES_DIR) + "/";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file of `application` with the sample pump's bytes (lower-case digits
// in the second record, as another tool may spell them).
std::string pump_file(const std::string& application_line) {
  return "Constants file created by Vantrel\r\n"
         "This file holds a copy of the constants area of an MRZ-3 EEPROM.\r\n" +
         application_line + "\r\n\r\n" +
         ":100100032F000185010A00000F01000000000000FF\r\n"
         ":0401100300000000ff\r\n"
         ":00000001FF\r\n";
}

struct ImageTest : ::testing::Test {
  test::TempDir tmp;
  std::string app_dir = kSamples + "VTR-PUMP/";
  ConstantsImage image;
  Definitions defs;
  std::string error;
  bool open(const std::string& text, const std::string& name = "tuning.cst") {
    write_text(tmp.path() / name, text);
    return open_constants_image(tmp.path() / name, app_dir, image, defs, error);
  }
};

}  // namespace

// Each file that cannot be opened is refused with the line or the name at
// fault, and nothing is opened.
TEST_F(ImageTest, RefusesWithTheLineOrTheNameAtFault) {
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"malformed record", pump_file("Application - VTR-PUMP").replace(150, 1, "G"),
       "Error in file tuning.cst at line 5 - "},
      {"cut short", pump_file("Application - VTR-PUMP").substr(0, 190),
       "Error in file tuning.cst at line 6 - "},
      {"no application line", pump_file("Saved by hand"),
       "tuning.cst names no application (no \"Application - \" line), so its definitions "
       "cannot be found; nothing was opened."},
      // No path is made of the file's text: a name that leads elsewhere
      // is one no definitions give.
      {"a name that leads elsewhere", pump_file("Application - ../VTR-PUMP/VTR-PUMP"),
       "No definitions file beside the program (" + kSamples +
           "VTR-PUMP/) gives the application ../VTR-PUMP/VTR-PUMP that tuning.cst names: "
           "looked at VTR-PUMP.def (VTR-PUMP); name one with --definitions FILE. Nothing was "
           "opened."},
      {"no definitions", pump_file("Application - VTR-NONE"),
       "No definitions file beside the program (" + kSamples +
           "VTR-PUMP/) gives the application VTR-NONE that tuning.cst names: looked at "
           "VTR-PUMP.def (VTR-PUMP); name one with --definitions FILE. Nothing was opened."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    defs = Definitions();
    EXPECT_FALSE(open(c.text));
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    EXPECT_EQ(defs.function_count, 0);
    EXPECT_TRUE(image.text().empty());
  }
}

// The definitions are those beside the program whose application text is
// the file's line (blanks at its ends and letter case aside), whatever the
// definitions file is called; none or several are refused, naming what was
// looked at.
TEST_F(ImageTest, FindsTheDefinitionsByTheirApplicationText) {
  const fs::path app = tmp.path() / "app";
  fs::create_directories(app);
  fs::copy_file(std::string(VANTREL_FIXTURES_DIR) + "/definitions-apart/pump-line-2.def",
                app / "pump-line-2.def");
  fs::copy_file(kSamples + "VTR-FAN/VTR-FAN.def", app / "VTR-FAN.def");
  write_text(app / "broken.def", "APPLICATION\r\n");
  app_dir = app.string() + "/";
  ASSERT_TRUE(open(pump_file("Application -  pump line 2 "))) << error;
  EXPECT_EQ(defs.def_application, "Pump Line 2");
  EXPECT_EQ(defs.function_count, 8);

  defs = Definitions();
  EXPECT_FALSE(open(pump_file("Application - VTR-PUMP")));
  EXPECT_EQ(error, "No definitions file beside the program (" + app_dir +
                       ") gives the application VTR-PUMP that tuning.cst names: looked at "
                       "VTR-FAN.def (VTR-FAN), broken.def (no usable definitions file), "
                       "pump-line-2.def (Pump Line 2); name one with --definitions FILE. Nothing "
                       "was opened.");
  EXPECT_EQ(defs.function_count, 0);

  fs::copy_file(app / "pump-line-2.def", app / "pump-line-2b.def");
  EXPECT_FALSE(open(pump_file("Application - Pump Line 2")));
  EXPECT_EQ(error, "Several definitions files beside the program (" + app_dir +
                       ") give the application Pump Line 2 that tuning.cst names: "
                       "pump-line-2.def, pump-line-2b.def; name one with --definitions FILE. "
                       "Nothing was opened.");
  EXPECT_EQ(defs.function_count, 0);
}

// Opened: the definitions of the file's application (blanks at the name's
// ends aside); the table reads the file's bytes as it reads the unit's.
TEST_F(ImageTest, TheTableReadsAndWritesTheFile) {
  ASSERT_TRUE(open(pump_file("Application -  VTR-PUMP ")));
  EXPECT_EQ(image.application(), "VTR-PUMP");
  EXPECT_EQ(defs.function_count, 8);
  ConstantTable table;
  NullLogSink log;
  table.read(defs, image, log);
  ASSERT_EQ(table.rows().size(), 8u);
  for (const auto& row : table.rows()) EXPECT_TRUE(row.usable()) << row.error;
  EXPECT_EQ(format_value(table.rows()[4].def, table.current_value(4)), "10");  // Start delay

  table.change(4, ConstantValue{0, false, 20});
  EXPECT_FALSE(image.modified());
  EXPECT_TRUE(table.write(image).empty());
  EXPECT_TRUE(image.modified());
  EXPECT_FALSE(table.has_changes());
  EXPECT_EQ(image.read(261), 20);
}

// A constant with a byte the file does not hold is a row that cannot be
// read; the others are read.
TEST_F(ImageTest, ARowWhoseByteTheFileLacksCannotBeRead) {
  // Only the first eight bytes, 256..263.
  ASSERT_TRUE(open("Application - VTR-PUMP\r\n:080100032F000185010A0000FF\r\n:00000001FF\r\n"))
      << error;
  ConstantTable table;
  NullLogSink log;
  table.read(defs, image, log);
  int unusable = 0;
  for (const auto& row : table.rows()) {
    if (row.usable()) continue;
    ++unusable;
    EXPECT_EQ(row.error.substr(0, 30), "the file does not hold address");
  }
  EXPECT_EQ(unusable, 2);  // Dry run protection (263, 264), Control mode (265)
}

// Save writes the file as read with only the digits of the edited bytes
// changed; Save As adds ".cst" to a name without one.
TEST_F(ImageTest, SaveChangesOnlyTheEditedBytes) {
  const std::string original = pump_file("Application - VTR-PUMP");
  ASSERT_TRUE(open(original));
  const ByteWrite writes[] = {{261, 0x14}, {272, 0x00}, {273, 0xAB}};
  EXPECT_TRUE(image.write(writes).empty());
  ASSERT_TRUE(image.save(image.path(), error)) << error;
  EXPECT_FALSE(image.modified());
  std::string expected = original;
  const std::size_t first = expected.find(":1001");
  expected.replace(first + 9 + 2 * 5, 2, "14");
  const std::size_t second = expected.find(":0401");
  expected.replace(second + 9 + 2 * 1, 2, "AB");  // 272 held 00: its digits stay
  EXPECT_EQ(read_text(tmp.path() / "tuning.cst"), expected);

  ASSERT_TRUE(image.save(tmp.path() / "copy", error)) << error;
  EXPECT_EQ(image.path(), tmp.path() / "copy.cst");
  EXPECT_EQ(read_text(tmp.path() / "copy.cst"), expected);
  EXPECT_FALSE(fs::exists(tmp.path() / "copy"));
}

// A byte the file holds twice: the last is what a load leaves, and an edit
// changes both.
TEST_F(ImageTest, AByteHeldTwiceIsChangedInEveryPlace) {
  std::string text = pump_file("Application - VTR-PUMP");
  text.insert(text.find(":00000001FF"), ":01010503AAFF\r\n");
  ASSERT_TRUE(open(text));
  EXPECT_EQ(image.read(261), 0xAA);
  const ByteWrite write[] = {{261, 0x0B}};
  image.write(write);
  EXPECT_EQ(image.read(261), 0x0B);
  EXPECT_EQ(image.text().find("AA"), std::string::npos);
  EXPECT_EQ(image.read(300), std::nullopt);
}
