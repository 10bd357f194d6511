/*
 * Checks two groups of window-free functions that the constant editors rest on. The first group
 * turns a stored sign-and-magnitude byte into a number and back, narrows slider limits to what
 * such a byte can hold, and picks the value a slider shows when the stored one does not fit. The
 * second turns a picture name from a definitions file into a path below the program folder and
 * reads the file found there. The conversions are driven by tables of inputs and expected results,
 * while the file tests build or open real files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/common/file_io.h"
#include "support/sim_unit.h"

#include <string>

#include "core/editing/picture_file.h"
#include "core/editing/signed_constant.h"

using namespace vantrel;

TEST(SignedConstant, DecodesSignAndMagnitude) {
  struct {
    uint8_t byte;
    int value;
  } cases[] = {{0x00, 0},  {0x05, 5},  {0x7F, 127}, {0x80, 0},  // a negative zero reads 0
               {0x81, -1}, {0x85, -5}, {0x8C, -12}, {0xFF, -127}};
  // The byte is printed as an int because a uint8_t would go to the stream as a character.
  for (auto& c : cases) EXPECT_EQ(decode_signed_constant(c.byte), c.value) << int(c.byte);
}

TEST(SignedConstant, EncodesSignAndMagnitude) {
  struct {
    int value;
    uint8_t byte;
  } cases[] = {{0, 0x00},   {12, 0x0C},   {-12, 0x8C},
               {127, 0x7F}, {-127, 0xFF},   // the widest a byte holds
               {128, 0x7F}, {-300, 0xFF}};  // beyond it: the nearest that fits
  for (auto& c : cases) EXPECT_EQ(encode_signed_constant(c.value), c.byte) << c.value;
}

TEST(SignedConstant, RoundTripsEveryValueAByteHolds) {
  // Zero comes up once, as 0x00. The other zero, 0x80, is not reached from a number, so the round
  // trip holds for numbers but not for all 256 bytes.
  for (int v = -kSignedConstantLimit; v <= kSignedConstantLimit; ++v)
    EXPECT_EQ(decode_signed_constant(encode_signed_constant(v)), v);
}

TEST(SignedConstant, LimitsAreNarrowedToWhatAByteHolds) {
  struct {
    SliderLimits given, narrowed;
  } cases[] = {{{-50, 50}, {-50, 50}}, {{-200, 300}, {-127, 127}}, {{200, 300}, {127, 127}}};
  for (auto& c : cases) {
    SliderLimits n = narrowed_limits(c.given);
    EXPECT_EQ(n.minimum, c.narrowed.minimum);
    EXPECT_EQ(n.maximum, c.narrowed.maximum);
  }
}

// A stored value outside the limits gives way to the default, and a default that is outside too
// gives way to the nearest limit. In "default below too", 0x7F is 127, above 50; the default 0x85
// is -5, below 10; so the slider stands at 10 and the byte becomes 0x0A. A value in range keeps
// its very byte, so 0x80 does not turn into 0x00.
TEST(SignedConstant, ShownValueReplacesWhatLiesOutsideTheLimits) {
  struct {
    const char* what;
    uint8_t stored, default_value;
    SliderLimits limits;
    int position;
    uint8_t byte;
    bool out_of_range;
  } cases[] = {
      {"in range", 0x85, 0x00, {-50, 50}, -5, 0x85, false},
      {"at a limit", 0xB2, 0x00, {-50, 50}, -50, 0xB2, false},
      {"negative zero kept", 0x80, 0x05, {-5, 5}, 0, 0x80, false},
      {"above", 0x7F, 0x85, {-50, 50}, -5, 0x85, true},
      {"below", 0x81, 10, {0, 100}, 10, 10, true},
      {"default below too", 0x7F, 0x85, {10, 50}, 10, 0x0A, true},
      {"default above too", 0x00, 0x7F, {-50, -10}, -10, 0x8A, true},
  };
  for (auto& c : cases) {
    ShownValue s = shown_value(c.stored, c.default_value, c.limits);
    EXPECT_EQ(s.position, c.position) << c.what;
    EXPECT_EQ(s.byte, c.byte) << c.what;
    EXPECT_EQ(s.out_of_range, c.out_of_range) << c.what;
  }
}

// An empty result means refused. Both slashes count as separators on every platform, and doubled
// ones collapse into one. A ".." step is refused even where the path would end inside the folder
// or at it, as with "pics\\..".
TEST(PicturePath, StaysInsideTheProgramFolder) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  const std::string dir = "app" + sep;
  struct {
    std::string name, path;
  } cases[] = {
      {"valve.bmp", dir + "valve.bmp"},
      {"pics\\valve.bmp", dir + "pics" + sep + "valve.bmp"},
      {"pics/valve.bmp", dir + "pics" + sep + "valve.bmp"},
      {"pics\\\\valve.bmp", dir + "pics" + sep + "valve.bmp"},
      {"..valve.bmp", dir + "..valve.bmp"},  // only a ".." step climbs
      // Outside the folder, or nothing at all.
      {"", ""},
      {"\\valve.bmp", ""},
      {"/etc/passwd", ""},
      {"C:valve.bmp", ""},
      {"c:\\pics\\valve.bmp", ""},
      {"..\\valve.bmp", ""},
      {"pics/../../valve.bmp", ""},
      {"pics\\..", ""},
      // names Windows keeps for its devices, in any step
      {"CON", ""},
      {"pics\\aux.bmp", ""},
      {"com1\\valve.bmp", ""},
      {"LPT1 .bmp", ""},
      {"pics\\NUL.", ""},
      {"pics\\console.bmp", dir + "pics" + sep + "console.bmp"},
  };
  for (auto& c : cases) EXPECT_EQ(picture_path(dir, c.name), c.path) << c.name;
}

#ifndef _WIN32
TEST(PicturePath, NameIsConvertedForTheFileSystem) {
  // The name arrives in a single-byte code page where 0xFC is a u with two dots; the path carries
  // the same letter as the two UTF-8 bytes C3 BC.
  EXPECT_EQ(picture_path("/app/", "Ventil f\xFCr Wasser.bmp"), "/app/Ventil f\xC3\xBCr Wasser.bmp");
}
#endif

TEST(PicturePath, UnreadableFilesGiveNothing) {
  std::string bytes = "old";
  EXPECT_FALSE(read_picture_file("", bytes));
  EXPECT_FALSE(read_picture_file(std::string(VANTREL_FIXTURES_DIR) + "/editors/none.bmp", bytes));
  ASSERT_TRUE(
      read_picture_file(std::string(VANTREL_FIXTURES_DIR) + "/editors/pictures/open.gif", bytes));
  // The string still held text from before, so finding the signature at its very start shows that
  // the content replaced it rather than being appended.
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
}

// A folder, a FIFO or a device named as a picture is no picture; nothing waits
// on it or reads it without end.
TEST(PicturePath, WhatIsNoPictureFileGivesNothing) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder.bmp");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.bmp");
  test::write_file(dir / "huge.bmp", "BM");
  // One byte past the limit, the smallest size that has to be refused; resizing extends the file
  // without writing the data out.
  std::filesystem::resize_file(dir / "huge.bmp", kMaxPictureFileSize + 1);
  for (const char* name : {"folder.bmp", "fifo.bmp", "zero.bmp", "huge.bmp"}) {
    std::string bytes = "old";
    EXPECT_FALSE(read_picture_file((dir / name).string(), bytes)) << name;
  }
}
