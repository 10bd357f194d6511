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

void start_up(Program& prog, Connection& conn, const std::string& app_dir, int device) {
  prog.app_dir = app_dir;
  // The variable's value is compared and forgotten; it is never shown or
  // logged.
  prog.admin_mode = admin_code_matches(env_value("vantreladmin"), prog.app_dir);
  conn.seq_num = 1;
  fill_bytes(conn.rx_packet, 0, kPacketSize);
  fill_bytes(conn.tx_packet, 0, kPacketSize);
  bool found = device >= 0 ? conn.choose_device(static_cast<uint32_t>(device)) : conn.find_device();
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
