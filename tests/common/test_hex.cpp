/*
 * Checks the hex helpers in both directions: the writers and hex_digit against fixed tables, then
 * a round trip over every byte value.
 */
#include <gtest/gtest.h>

#include "core/common/hex.h"

using namespace vantrel;

// Writing: upper case unless asked, fixed width, high part first.
TEST(Hex, WritesFixedWidthHex) {
  const std::pair<int, const char*> bytes[] = {{0, "00"}, {10, "0A"}, {171, "AB"}, {255, "FF"}};
  for (auto [value, text] : bytes)
    EXPECT_EQ(byte_to_hex(static_cast<uint8_t>(value)), text) << value;
  EXPECT_EQ(byte_to_hex(0xAB, HexCase::lower), "ab");
  // Only the low 16 bits are written, so 0x1ABCD gives "ABCD".
  const std::pair<int, const char*> words[] = {{0, "0000"},    {16, "0010"},    {256, "0100"},
                                               {2047, "07FF"}, {32767, "7FFF"}, {0x1ABCD, "ABCD"}};
  for (auto [value, text] : words) EXPECT_EQ(word_to_hex(value), text) << value;
}

// Reading: digits of either case; everything else is no digit.
TEST(Hex, DigitValues) {
  // '/' and ':' sit just outside '0' to '9' in ASCII, and '\xFF' is negative where char is signed.
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},
                                        {'a', 10}, {'f', 15}, {'G', -1}, {'g', -1},
                                        {':', -1}, {' ', -1}, {'/', -1}, {'\xFF', -1}};
  for (auto [c, value] : cases) EXPECT_EQ(hex_digit(c), value) << c;
}

TEST(Hex, WrittenTextReadsBack) {
  for (int b = 0; b < 256; ++b) {
    const std::string text = byte_to_hex(static_cast<uint8_t>(b));
    // For example, 171 is written as "AB" and reads back as 10 * 16 + 11.
    ASSERT_EQ(hex_digit(text[0]) * 16 + hex_digit(text[1]), b);
  }
}
