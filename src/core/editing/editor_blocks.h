#pragma once

#include <string>

#include "core/definitions/const_file.h"
#include "core/editing/editor_kinds.h"
#include "core/editing/signed_constant.h"

namespace vantrel {

// The message shown when a constant's block cannot be read: names the
// constant and what is wrong.
std::string block_failed_message(const std::string& function_name, const std::string& error);

// Reads function `index`'s blocks in the shape of editor `kind`; an address
// outside the EEPROM (0..2047) fails the block. On failure shows the message
// and returns false; the unit has not been touched then.
bool load_function_block(Definitions& defs, int index, const EditorKindInfo& kind,
                         FunctionBlock& block);

// As load_function_block for a kind with a slider, and the slider limits
// from DATA lines kind.minimum_line and the one after it, narrowed to
// -127..127. A limit that is no 16-bit number, or a minimum above the
// maximum, fails the block like any other fault.
bool load_slider_block(Definitions& defs, int index, const EditorKindInfo& kind,
                       FunctionBlock& block, SliderLimits& limits);
// Reads function `index`'s blocks in the shape of editor `kind` and, for a
// kind with a slider, its limits as load_slider_block does, without a
// message: on failure `error` says what is wrong.
bool read_kind_block(Definitions& defs, int index, const EditorKindInfo& kind, FunctionBlock& block,
                     SliderLimits& limits, std::string& error);

}  // namespace vantrel
