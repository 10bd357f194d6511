#pragma once

#include <string>

#include "core/definitions/const_file.h"
#include "core/editing/signed_constant.h"

namespace vantrel {

// What each editor reads from its function's blocks: `values` addresses and
// defaults (one per byte it edits) and `data_lines` DATA lines.
struct BlockShape {
  int values;
  int data_lines;
};
inline constexpr BlockShape kBitSwitchShape{1, 12};      // D8LR
inline constexpr BlockShape kSignedSliderShape{1, 5};    // D8SL1
inline constexpr BlockShape kSwitchedSliderShape{2, 9};  // D8SL2
inline constexpr BlockShape kPictureChoiceShape{1, 9};   // D8P1

// The message shown when a constant's block cannot be read: names the
// constant and what is wrong.
std::string block_failed_message(const std::string& function_name, const std::string& error);

// Reads function `index`'s blocks. On failure shows the message and returns
// false; the unit has not been touched then.
bool load_function_block(Definitions& defs, int index, BlockShape shape, FunctionBlock& block);

// As load_function_block, and the slider limits from DATA lines
// `minimum_line` and `minimum_line` + 1 (0-based), narrowed to -127..127. A
// limit that is no 16-bit number, or a minimum above the maximum, fails the
// block like any other fault.
bool load_slider_block(Definitions& defs, int index, BlockShape shape, int minimum_line,
                       FunctionBlock& block, SliderLimits& limits);
// The same without the message: on failure `error` says what is wrong.
bool read_slider_block(Definitions& defs, int index, BlockShape shape, int minimum_line,
                       FunctionBlock& block, SliderLimits& limits, std::string& error);

}  // namespace vantrel
