#pragma once

#include <string>
#include <vector>

#include "programs/vantrelctl/cli_common.h"

namespace vantrel::cli {

// Reads the arguments after the program's name (command_line_arguments)
// into `options`. Returns -1 to go on, else the exit status: --help and
// --version print and end, a usage error ends with 2.
int parse_command_line(const std::vector<std::string>& arguments, Options& options);

// False (after a usage error) when an option was given to a command that
// does not take it.
bool options_fit_command(const Options& options);

// The command line of the child that serves one unit in a run on many
// units: device number `device`, which must answer with `serial`; the
// parent's own command line less what chooses the units (--all-units,
// --serial) and the parent's form of output (--json-lines), the command's
// first argument replaced by `first_argument` unless that is empty.
std::vector<std::string> child_arguments(const Options& options, unsigned device,
                                         const std::string& serial,
                                         const std::string& first_argument);

// What --help prints: the commands of the command table, the options.
std::string usage_text();

// The words the bash completion offers, a list a line, its kind first:
//   commands NAME...        every command
//   options NAME...         every option
//   path-options NAME...    the options whose value is a path
//   constants-file-options NAME...  of those, the ones whose value is a
//                           constants file
//   value-options NAME...   the other options that take a value
//   hex-file-commands, constants-file-commands, constant-name-commands
//                           the commands whose argument is such a word
// The build writes the completion from them (the hidden option
// --completion-words prints them).
std::string completion_words();

}  // namespace vantrel::cli
