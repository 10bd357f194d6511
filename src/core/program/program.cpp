#include "core/program/program.h"

#include "core/common/app_paths.h"
#include "core/common/fatal.h"
#include "core/info/device_info.h"
#include "core/program/admin.h"

namespace vantrel {

Program& program() {
  static Program prog;
  return prog;
}

namespace {

// The unit to open when none was named: the one found, or the one `choose`
// picks of several. False when there is none to open.
bool find_the_unit(Connection& conn, const UnitChooser& choose) {
  const std::vector<uint32_t> found = conn.find_devices();
  if (found.size() == 1) conn.device_number = static_cast<int32_t>(found[0]);
  if (found.size() < 2) return !found.empty();
  const int chosen = choose ? choose(survey_units(conn, found)) : -1;
  return chosen >= 0 && conn.choose_device(static_cast<uint32_t>(chosen));
}

}  // namespace

void start_up_without_unit(Program& prog, const std::string& app_dir) {
  prog.app_dir = app_dir;
  // The variable's value is compared and forgotten; it is never shown or
  // logged.
  prog.admin_mode = admin_code_matches(env_value("vantreladmin"), prog.app_dir);
}

void start_up(Program& prog, Connection& conn, const std::string& app_dir, int device,
              const UnitChooser& choose) {
  start_up_without_unit(prog, app_dir);
  const bool found =
      device >= 0 ? conn.choose_device(static_cast<uint32_t>(device)) : find_the_unit(conn, choose);
  // After the search: asking several units for their serial numbers used
  // the buffers and the numbering, and the chosen unit starts afresh.
  conn.seq_num = 1;
  conn.application_asked = false;
  fill_bytes(conn.rx_packet, 0, kPacketSize);
  fill_bytes(conn.tx_packet, 0, kPacketSize);
  if (!found) fatal_error(kFindFailedMessage);
  conn.open_device();
}

UnitDefinitions read_unit_definitions(Connection& conn, const Program& prog, Definitions& defs) {
  conn.query_application();
  defs.constants_enabled = false;
  if (!application_status_valid(conn.app_status)) return UnitDefinitions::no_application;
  load_definitions(prog.app_dir, conn.app_name, defs);
  return defs.constants_enabled ? UnitDefinitions::loaded : UnitDefinitions::unusable;
}

}  // namespace vantrel
