#pragma once

#include <string>

namespace vantrel {

// What the program decides once at start-up.
struct Program {
  std::string app_dir;      // the program's folder, separator appended
  bool admin_mode = false;  // raises the constants files' address limit
};

// The program-wide instance. Tests make their own Program.
Program& program();

// Start-up up to the point where the main window is shown: program folder,
// administrator mode, sequence number, packet buffers, then the unit found
// and opened. A unit that cannot be found or opened is fatal. The driver
// library must be bound already. `app_dir` is the program's own folder
// unless a test gives another. A `device` of 0 or more opens that device
// number, which must answer as the unit, instead of searching.
void start_up(Program& prog, const std::string& app_dir, int device = -1);
void start_up(Program& prog = program());

// The address limit of the constants file commands.
inline int constants_address_limit(const Program& prog) {
  return prog.admin_mode ? 2047 : 1791;
}

}  // namespace vantrel
