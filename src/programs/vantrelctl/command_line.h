#pragma once

#include <string>
#include <vector>

namespace vantrel::cli {

// The arguments after the program's name, as the options and the commands
// read them. On Windows they are taken from the wide command line (argv
// holds them in the system's ANSI code page, which need not be the
// definitions') and converted to Windows-1252, the code page of the
// definitions' names and of the file names the program opens; an argument
// holding a character Windows-1252 lacks is a usage error that names it
// (false returned after the message). Elsewhere they are argv as given:
// UTF-8 from the terminal.
bool command_line_arguments(int argc, char** argv, std::vector<std::string>& arguments);

// The words of the command line meant as text (a constant's name, a value,
// a bit's name) in UTF-8, as the name lookups take them. A word holding a
// character Windows-1252 lacks could name no constant, yet would be looked
// up with '?' in its place: false after a usage error that names it.
bool typed_words(const std::vector<std::string>& arguments, std::vector<std::string>& words);

// An argument the service record keeps as text (--operator, --note) in
// Windows-1252, the record's text: false after the same usage error when it
// holds a character Windows-1252 lacks.
bool record_text(const std::string& argument, std::string& cp1252);

}  // namespace vantrel::cli
