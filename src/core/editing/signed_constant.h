#pragma once

#include <cstdint>

namespace vantrel {

// A signed constant byte keeps a value in sign-and-magnitude form: bit 7 is
// the sign, bits 0..6 the magnitude. Only -127..127 survive a round trip, so
// that is the widest range a slider editor offers.
inline constexpr int kSignedConstantLimit = 127;

// Bit 7 set gives -(byte AND 0x7F), so 0x80 reads as 0.
int decode_signed_constant(uint8_t byte);
// |value| OR 0x80 when negative; values beyond -127..127 are taken as the
// nearest of the two.
uint8_t encode_signed_constant(int value);

// Shown when a stored value lies outside a slider's limits.
inline constexpr const char* kOutOfRangeMessage =
    "Constant value out of range - Setting to default value.  Constants may need to be loaded!";

// A slider's range, both ends included; minimum <= maximum.
struct SliderLimits {
  int minimum = 0;
  int maximum = 0;
};

// The limits narrowed to what a signed constant byte can hold.
SliderLimits narrowed_limits(SliderLimits limits);

// What a slider editor shows for a stored byte: the stored value when it lies
// within the limits, otherwise the default in its place. A default that lies
// outside the limits as well stands at the nearest limit, and `byte` is then
// that limit's encoding, so that Write stores what the slider shows.
struct ShownValue {
  int position = 0;
  uint8_t byte = 0;
  bool out_of_range = false;
};
ShownValue shown_value(uint8_t stored, uint8_t default_value, SliderLimits limits);

}  // namespace vantrel
