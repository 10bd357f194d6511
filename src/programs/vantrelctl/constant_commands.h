#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/editing/constant_table.h"

namespace vantrel::cli {

// Connects to the unit and reads its application's definitions into the
// program-wide state; false (said why) when they cannot be used.
using OpenUnit = std::function<bool()>;

// get NAME: the constant's value as `set` takes it.
int cmd_get(const std::vector<std::string>& args, const OpenUnit& open_unit);
// set NAME VALUE...: writes the bytes the constant's editor writes for VALUE,
// then reads them back. Each byte goes into the unit through `write_byte`.
int cmd_set(const std::vector<std::string>& args, const OpenUnit& open_unit,
            const ByteWriter& write_byte);

}  // namespace vantrel::cli
