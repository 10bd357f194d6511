#include "core/program/program.h"

#include "core/comm/connection.h"
#include "core/common/app_paths.h"
#include "core/common/fatal.h"
#include "core/program/admin.h"

namespace vantrel {

Program& program() {
  static Program prog;
  return prog;
}

void start_up(Program& prog, const std::string& app_dir, int device) {
  prog.app_dir = app_dir;
  // The variable's value is compared and forgotten; it is never shown or
  // logged.
  prog.admin_mode = admin_code_matches(env_value("vantreladmin"), prog.app_dir);
  Connection& conn = connection();
  conn.seq_num = 1;
  fill_bytes(conn.rx_packet, 0, kPacketSize);
  fill_bytes(conn.tx_packet, 0, kPacketSize);
  bool found = device >= 0 ? conn.choose_device(static_cast<uint32_t>(device)) : conn.find_device();
  if (!found) fatal_error(kFindFailedMessage);
  conn.open_device();
}

void start_up(Program& prog) {
  start_up(prog, program_dir());
}

}  // namespace vantrel
