#pragma once

#include <filesystem>

#include "core/comm/connection.h"
#include "core/record/operations.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/json_output.h"

namespace vantrel::cli {

// A constants file saved from another application than the unit's (its
// definitions' `application` text) loads the wrong tuning, and one that names
// no application is no constants file of this tool: refused, the message
// printed, unless --any-application (which loads it unasked).
std::optional<std::string> refuse_foreign_file(const ForeignConstantsFile& file);

// diff-constants --json; `note` (null when empty) says the file is another
// application's or names none.
// `other` is the key of what the file is held against ("unit", or
// "against" for a second file); `only_in` (with a second file) lists the
// addresses only one file holds, the first's then the second's.
JsonWriter comparison_json(
    const ConstantsComparison& comparison, const DifferencesByConstant& by_constant,
    std::string_view note, std::string_view other = "unit",
    const std::pair<std::vector<long>, std::vector<long>>* only_in = nullptr);
// The differences as diff-constants and load-constants --dry-run print them:
// each constant with its unit's and its file's value, its bytes under it,
// then the bytes outside any constant; the counts after.
void print_by_constant(const ConstantsComparison& comparison,
                       const DifferencesByConstant& by_constant, std::string_view other = "unit");
// diff-constants --json when nothing was compared: {"error": message}.
JsonWriter error_json(std::string_view message);

}  // namespace vantrel::cli
