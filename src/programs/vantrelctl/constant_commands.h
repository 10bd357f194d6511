#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/editing/constant_table.h"

namespace vantrel::cli {

// Opens what get and set work on, the unit or a constants file, and reads
// its application's definitions into the program-wide state: kOk with
// `bytes` set, else the exit status after saying why.
using OpenConstants = std::function<int(ConstantBytes*& bytes)>;
// After set wrote the bytes (a file is saved then): kOk, else the exit
// status after saying why.
using FinishWrite = std::function<int()>;

// get NAME: the constant's value as `set` takes it.
int cmd_get(const std::vector<std::string>& args, const OpenConstants& open);
// set NAME VALUE...: writes the bytes the constant's editor writes for VALUE,
// then reads them back. Each byte goes through the opened ConstantBytes.
int cmd_set(const std::vector<std::string>& args, const OpenConstants& open,
            const FinishWrite& finish = {});

}  // namespace vantrel::cli
