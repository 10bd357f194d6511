#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// Conversions between numbers and hexadecimal text. Text written is always
// upper case. Reading is forgiving on purpose: a character that is not one of
// '0'-'9' or 'A'-'F' (lower case included) reads as 0, and no text is ever
// refused; callers that must reject bad text check it first.

std::string byte_to_hex(uint8_t value);  // exactly 2 characters
// Exactly 4 characters; only the low 16 bits of `value` are written.
std::string word_to_hex(int value);
uint8_t hex_digit_value(char c);  // 0-15
// The first and the last character of `text` as high and low digit, so a
// one-character text reads its character twice. An empty text reads as 0.
uint8_t hex_to_byte(std::string_view text);
// hex_to_byte of the first two and of the last two characters, read unsigned:
// 0..0xFFFF.
int hex_to_word(std::string_view text);

}  // namespace vantrel
