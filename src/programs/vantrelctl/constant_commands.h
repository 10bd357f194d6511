#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantrel::cli {

// Connects to the unit and reads its application's definitions into the
// program-wide state; false (said why) when they cannot be used.
using OpenUnit = std::function<bool()>;

// get NAME: the constant's value as `set` takes it.
int cmd_get(const std::vector<std::string>& args, const OpenUnit& open_unit);
// set NAME VALUE...: writes the bytes the constant's editor writes for VALUE,
// then reads them back.
int cmd_set(const std::vector<std::string>& args, const OpenUnit& open_unit);

}  // namespace vantrel::cli
