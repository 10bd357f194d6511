#pragma once

#include <filesystem>

#include "core/comm/connection.h"
#include "core/record/safety_net.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "programs/vantrelctl/ctl_options.h"
#include "programs/vantrelctl/json_output.h"

namespace vantrel::cli {

// A constants file saved from another application than the unit's loads the
// wrong tuning: refused (the message printed) unless --any-application.
// Returns the refusal's message, empty when the file may be used.
std::string other_application_refusal(const Options& options, const std::filesystem::path& path,
                                      const ConstantsParse& parse, Connection& conn,
                                      const char* nothing_done);

// --verify: reads back every byte the load wrote (the last value of an
// address the file holds twice) and lists the differences to `sink` as
// diff-constants lists them; the message says how many differ.
LoadCheckResult verify_load(const ConstantsParse& parse, long address_limit, Definitions& defs,
                            Connection& conn, LogSink& sink);

// diff-constants --json.
JsonWriter comparison_json(const ConstantsComparison& comparison);

}  // namespace vantrel::cli
