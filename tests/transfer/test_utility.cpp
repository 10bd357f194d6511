#include <gtest/gtest.h>

#include "core/transfer/utility.h"

using namespace vantrel;

// Writing: upper case, fixed width, high part first.
TEST(Utility, WritesFixedWidthUpperCaseHex) {
  const std::pair<int, const char*> bytes[] = {{0, "00"}, {10, "0A"}, {171, "AB"}, {255, "FF"}};
  for (auto [value, text] : bytes)
    EXPECT_EQ(byte_to_hex(static_cast<uint8_t>(value)), text) << value;
  const std::pair<int, const char*> words[] = {
      {0, "0000"}, {16, "0010"}, {256, "0100"}, {2047, "07FF"}, {32767, "7FFF"}};
  for (auto [value, text] : words) EXPECT_EQ(word_to_hex(value), text) << value;
}

// Reading: only '0'-'9' and 'A'-'F' are digits; everything else, lower case
// included, reads as 0 and is never refused.
TEST(Utility, DigitValues) {
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'G', 0},
                                        {'a', 0}, {'f', 0}, {':', 0},  {' ', 0},  {'\xFF', 0}};
  for (auto [c, value] : cases) EXPECT_EQ(hex_digit_value(c), value) << c;
}

TEST(Utility, ByteReadsFirstAndLastCharacter) {
  const std::pair<const char*, int> cases[] = {
      {"FF", 255},   {"3F", 63}, {"00", 0}, {"3f", 48}, {"0a", 0},  // lower-case letters read as 0
      {"A", 170},     // a single character serves as both digits
      {"1X2", 0x12},  // the middle character is passed over
      {"", 0},
  };
  for (auto [text, value] : cases) EXPECT_EQ(hex_to_byte(text), value) << '"' << text << '"';
}

TEST(Utility, WordReadsTwoBytes) {
  const std::pair<const char*, int> cases[] = {
      {"07FF", 2047},
      {"0100", 256},
      {"0010", 16},
      {"7FFF", 32767},
      {"ABC", 0xABBC},  // the middle character ends the high byte and begins the
                        // low one
      {"FFFF", 0xFFFF},
      {"8000", 0x8000},  // read unsigned
  };
  for (auto [text, value] : cases) EXPECT_EQ(hex_to_word(text), value) << text;
}

TEST(Utility, WrittenTextReadsBack) {
  for (int w = 0; w <= 0x7FFF; w += 7) ASSERT_EQ(hex_to_word(word_to_hex(w)), w);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(hex_to_byte(byte_to_hex(static_cast<uint8_t>(b))), b);
}
