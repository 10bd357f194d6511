#pragma once

#include <filesystem>

#include "core/comm/connection.h"
#include "core/record/safety_net.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/json_output.h"

namespace vantrel::cli {

// A constants file saved from another application than the unit's (its
// definitions' `application` text) loads the wrong tuning, and one that names
// no application is no constants file of this tool: refused (the message
// printed) unless --any-application. Returns the refusal's message, empty
// when the file may be loaded.
std::string other_application_refusal(const Options& options, const std::filesystem::path& path,
                                      const ConstantsParse& parse, std::string_view application);

// --verify: reads back every byte the load wrote (the last value of an
// address the file holds twice) and lists the differences to `sink` as
// diff-constants lists them; the message says how many differ.
LoadCheckResult verify_load(const ConstantsParse& parse, long address_limit, Definitions& defs,
                            Connection& conn, LogSink& sink);

// diff-constants --json; `note` (null when empty) says the file is another
// application's or names none.
JsonWriter comparison_json(const ConstantsComparison& comparison, std::string_view note);
// diff-constants --json when nothing was compared: {"error": message}.
JsonWriter error_json(std::string_view message);

}  // namespace vantrel::cli
