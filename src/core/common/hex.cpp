/*
 * Formats bytes by digit lookup and words as two bytes, high byte first.
 */
#include "core/common/hex.h"

namespace vantrel {

std::string byte_to_hex(uint8_t value, HexCase letters) {
  const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return std::string{digits[value >> 4], digits[value & 0x0F]};
}

std::string word_to_hex(int value) {
  // The mask turns -1 into 0xFFFF, so both halves fit a byte.
  const int word = value & 0xFFFF;
  return byte_to_hex(static_cast<uint8_t>(word / 256)) +
         byte_to_hex(static_cast<uint8_t>(word & 0xFF));
}

}  // namespace vantrel
