#pragma once

#include "programs/vantrelctl/cli_common.h"
#include "programs/vantrelctl/command_table.h"

namespace vantrel::cli {

// Whether the command line asks for `command` on many units: --all-units,
// --serial SN1,SN2,..., its events (--json-lines), or a recipe, which always
// runs through the parent that reports each unit's steps. False in a child.
bool runs_on_many_units(const Options& options, const Command& command);

// Runs the command on each unit the options choose, each in a child process
// of its own (this program again, with --device N and its events on), at
// once: the units surveyed first; two with one serial number refused both,
// one that another program holds skipped; each unit's lines after its
// serial number (on a terminal one line a unit, updated in place), a table
// of the results at the end. The exit status: 0 when every unit succeeded,
// else the worst.
int run_on_many_units(const Options& options, const Command& command);

}  // namespace vantrel::cli
