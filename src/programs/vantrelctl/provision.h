#pragma once

#include "programs/vantrelctl/cli_common.h"

namespace vantrel::cli {

// provision RECIPE on one unit (a child of a run on many): the recipe's
// steps in order, each recorded as its command records it with the recipe's
// name and SHA-256 in the row, stopping at the first that fails. Each step's
// beginning and end is an event for the parent.
int cmd_provision(const Options& options);

// The recipe and every file it names read and checked, before any unit is
// touched: -1 when they are good, else the exit status after the message.
int check_recipe(const Options& options);

}  // namespace vantrel::cli
