#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/definitions/const_file.h"
#include "core/editing/byte_writer.h"
#include "core/info/unit_search.h"

namespace vantrel {

// What the program decides once at start-up.
struct Program {
  std::string app_dir;      // the program's folder, separator appended
  bool admin_mode = false;  // raises the constants files' address limit
};

// The program-wide instance. Only the front ends (main, vantrelctl, the main
// window) consult it; everything below them is handed what it works on.
// Tests make their own Program.
Program& program();

// What a window works on: the connection to the unit, the definitions of the
// unit's application, the program's settings and how a constant byte the
// user wrote goes into the unit (the window program's safety net records
// it). The main window makes it from the program-wide instances; tests from
// their own.
struct UnitContext {
  Connection& conn;
  Definitions& defs;
  const Program& prog;
  ByteWriter write_byte = write_byte_only;
};

// Asked at start-up when more than one attached device answers as the unit
// and none was named: handed each unit with its serial number (or held), it
// returns the device number to open, or -1 to end as when no unit is found.
using UnitChooser = std::function<int(const std::vector<AttachedUnit>& units)>;

// Start-up up to the point where the main window is shown: program folder,
// administrator mode, sequence number, packet buffers, then the unit found
// and opened on `conn`. A unit that cannot be found or opened is fatal. The
// driver library must be bound already. `app_dir` is the program's own
// folder unless a test gives another. A `device` of 0 or more opens that
// device number, which must answer as the unit, instead of searching. When
// the search finds several units, `choose` picks one; without it, or when it
// picks none, that is the finding failure. One unit found is opened without
// a word or an exchange more.
void start_up(Program& prog, Connection& conn, const std::string& app_dir, int device = -1,
              const UnitChooser& choose = {});

// The start-up of a program that opens no unit (a constants file edited
// without one): the program folder and administrator mode as start_up sets
// them. No driver library is needed or loaded.
void start_up_without_unit(Program& prog, const std::string& app_dir);

// How reading the definitions of the unit's application went.
enum class UnitDefinitions {
  loaded,          // constants_enabled is set
  no_application,  // the unit holds no valid application; nothing was read
  unusable,        // the file could not be read or used; the message was shown
};

// Asks the unit which application it holds and reads that application's
// definitions from the program's folder into `defs`: at start-up and after a
// firmware load. constants_enabled is cleared first and set only when they
// could be read.
UnitDefinitions read_unit_definitions(Connection& conn, const Program& prog, Definitions& defs);

// The address limit of the constants file commands.
inline int constants_address_limit(const Program& prog) {
  return prog.admin_mode ? 2047 : 1791;
}

}  // namespace vantrel
