/*
 * Builds and reads hexadecimal text digit by digit with plain character arithmetic; the word
 * functions work through the byte functions.
 */
#include "core/transfer/utility.h"

namespace vantrel {
namespace {

char digit_char(int n) {
  // 0x37 is 'A' less 10, so 10 gives 0x41, 'A'.
  return static_cast<char>(n <= 9 ? n + 0x30 : n + 0x37);
}

}  // namespace

std::string byte_to_hex(uint8_t value) {
  return std::string{digit_char(value >> 4), digit_char(value & 0x0F)};
}

std::string word_to_hex(int value) {
  // The mask also makes a negative number positive before the division: -1 gives "FFFF".
  const int word = value & 0xFFFF;
  return byte_to_hex(static_cast<uint8_t>(word / 256)) +
         byte_to_hex(static_cast<uint8_t>(word & 0xFF));
}

uint8_t hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - 0x30);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 0x37);
  return 0;
}

uint8_t hex_to_byte(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<uint8_t>(16 * hex_digit_value(text.front()) + hex_digit_value(text.back()));
}

int hex_to_word(std::string_view text) {
  const int high = hex_to_byte(text.substr(0, 2));
  // Short texts overlap: "ABC" is read as "AB" and "BC", 0xABBC.
  const int low = hex_to_byte(text.size() >= 2 ? text.substr(text.size() - 2) : text);
  return 256 * high + low;
}

}  // namespace vantrel
