#pragma once

#include <string>

#include "core/comm/connection.h"
#include "core/definitions/const_file.h"

namespace vantrel::cli {

// One line for function `index` of the definitions: its name, editor kind,
// address(es) and the value the unit on `conn` holds, decoded as its editor shows it.
// A value outside a slider's limits is marked. False when the function's
// block cannot be read or its kind is unknown (the line then says why).
bool describe_constant(Definitions& defs, int index, Connection& conn, std::string& line);

}  // namespace vantrel::cli
