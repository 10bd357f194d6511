/*
 * Converts between a signed value and its sign-and-magnitude byte, and uses both directions to
 * choose what a slider shows for a stored byte.
 */
#include "core/editing/signed_constant.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel {

int decode_signed_constant(uint8_t byte) {
  return (byte & 0x80) ? -(byte & 0x7F) : byte;
}

uint8_t encode_signed_constant(int value) {
  // Without the clamp 128 would become 0x80, which reads as 0.
  value = std::clamp(value, -kSignedConstantLimit, kSignedConstantLimit);
  auto byte = static_cast<uint8_t>(std::abs(value));
  return value < 0 ? static_cast<uint8_t>(byte | 0x80) : byte;
}

SliderLimits narrowed_limits(SliderLimits limits) {
  return {std::clamp(limits.minimum, -kSignedConstantLimit, kSignedConstantLimit),
          std::clamp(limits.maximum, -kSignedConstantLimit, kSignedConstantLimit)};
}

ShownValue shown_value(uint8_t stored, uint8_t default_value, SliderLimits limits) {
  const int value = decode_signed_constant(stored);
  if (value >= limits.minimum && value <= limits.maximum) return {value, stored, false};
  const int fallback = decode_signed_constant(default_value);
  const int position = std::clamp(fallback, limits.minimum, limits.maximum);
  // With limits 10..50 a default of 60 gives position 50 and byte 0x32. A default that fits keeps
  // its own byte, since 0x80 would be encoded anew as 0x00.
  const uint8_t byte = position == fallback ? default_value : encode_signed_constant(position);
  return {position, byte, true};
}

}  // namespace vantrel
