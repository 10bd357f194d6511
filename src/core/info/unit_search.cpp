#include "core/info/unit_search.h"

#include <algorithm>

#include "core/comm/commands.h"
#include "core/comm/watchdog.h"

namespace vantrel {
namespace {

// Opens the chosen device as open_device does, but a device that does not
// open is no failure here: the unit looked for may be another.
bool try_open(Connection& conn) {
  WatchedCalls watched(conn.response_limit);
  conn.note_status(conn.driver->SI_SetTimeouts(5, 5));
  const int status =
      conn.driver->SI_Open(static_cast<uint32_t>(conn.device_number), &conn.device_handle);
  conn.note_status(status);
  if (status == 0) return true;
  conn.device_handle = nullptr;
  return false;
}

}  // namespace

int find_unit_with_serial(Connection& conn, std::string_view serial) {
  uint32_t count = 0;
  const int status = conn.driver->SI_GetNumDevices(&count);
  conn.note_status(status);
  if (status != 0) return -1;
  for (uint32_t i = 0; i < std::min(count, kMaxDevices); ++i) {
    if (!conn.choose_device(i) || !try_open(conn)) continue;
    const bool match = read_serial_number(conn) == serial;
    conn.close_device();
    if (match) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vantrel
