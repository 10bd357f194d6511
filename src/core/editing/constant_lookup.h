#pragma once

#include <string>
#include <vector>

#include "core/definitions/const_file.h"

namespace vantrel {

// The function a person names: the one whose name is exactly `name`, else
// the one whose name differs only in case. `name` is UTF-8, the
// definitions' names Windows-1252. Returns its index, or -1 when no single
// function answers; `nearest` then lists the likeliest names (as the
// definitions give them), at most
// `most`, nearest first: every function answering to it, else the names
// fewest typing changes away.
int find_constant(const Definitions& defs, const std::string& name,
                  std::vector<std::string>& nearest, std::size_t most = 5);

}  // namespace vantrel
