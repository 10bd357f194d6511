#pragma once

#include "programs/vantrelctl/cli_common.h"

namespace vantrel::cli {

// The commands that write nothing into a unit.
int cmd_list(const Options& options);
int cmd_info(const Options& options);
int cmd_check_firmware(const Options& options);
int cmd_diff_constants(const Options& options);
int cmd_constants(const Options& options);
int cmd_read(const Options& options);
// Stores the administrator code read from standard input beside the program.
int cmd_set_admin_code(const Options& options);

}  // namespace vantrel::cli
