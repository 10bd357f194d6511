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
// printed, unless --any-application (which hands in no decision at all).
std::optional<std::string> refuse_foreign_file(const ForeignConstantsFile& file);

// diff-constants --json; `note` (null when empty) says the file is another
// application's or names none.
JsonWriter comparison_json(const ConstantsComparison& comparison, std::string_view note);
// diff-constants --json when nothing was compared: {"error": message}.
JsonWriter error_json(std::string_view message);

}  // namespace vantrel::cli
