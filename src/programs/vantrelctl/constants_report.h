#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_value.h"

namespace vantrel::cli {

// What `constants` says of one function of the definitions.
struct ConstantReport {
  // Its name, editor kind, address(es) and the value the unit holds, decoded
  // as its editor shows it; a value the editor would not show as it stands
  // is marked. For an unreadable function, why.
  std::string line;
  bool readable = false;       // false: its block cannot be read or its kind is unknown
  ConstantDefinition def;      // its blocks, when readable
  std::vector<uint8_t> bytes;  // the unit's, one per address
  ConstantValue value;         // decoded from `bytes`
  bool out_of_range = false;
};

// Reads function `index`'s blocks and the unit's bytes of it on `conn`. A
// block that cannot be read is also reported with the editors' message.
ConstantReport describe_constant(Definitions& defs, int index, Connection& conn);

}  // namespace vantrel::cli
