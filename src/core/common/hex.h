#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Hexadecimal text: the one decoder of a digit and the one formatter of
// bytes and words. Text written is upper case unless asked otherwise.

// The value of a hex digit of either case, -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

enum class HexCase { upper, lower };

// Exactly 2 characters.
std::string byte_to_hex(uint8_t value, HexCase letters = HexCase::upper);
// Exactly 4 characters; only the low 16 bits of `value` are written.
std::string word_to_hex(int value);

}  // namespace vantrel
