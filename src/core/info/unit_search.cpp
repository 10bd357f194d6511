#include "core/info/unit_search.h"

#include "core/comm/commands.h"
#include "core/comm/watchdog.h"

namespace vantrel {
namespace {

// Opens the chosen device as open_device does, but a device that does not
// open is no failure here: another program holds it, and the unit looked for
// may be another.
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

std::vector<AttachedUnit> survey_units(Connection& conn, const std::vector<uint32_t>& numbers) {
  std::vector<AttachedUnit> units;
  for (uint32_t number : numbers) {
    AttachedUnit unit;
    unit.number = number;
    conn.device_number = static_cast<int32_t>(number);
    unit.held = !try_open(conn);
    if (!unit.held) {
      unit.serial_number = read_serial_number(conn);
      conn.close_device();
    }
    units.push_back(unit);
  }
  return units;
}

SerialSearch find_units_with_serial(Connection& conn, std::string_view serial) {
  SerialSearch search;
  search.units = survey_units(conn, conn.find_devices());
  for (const AttachedUnit& unit : search.units) {
    if (unit.held)
      search.held.push_back(unit.number);
    else if (unit.serial_number == serial)
      search.matches.push_back(unit.number);
  }
  return search;
}

std::string device_numbers_text(const std::vector<uint32_t>& numbers) {
  std::string text = numbers.size() == 1 ? "device " : "devices ";
  for (std::size_t i = 0; i < numbers.size(); ++i)
    text += (i ? ", " : "") + std::to_string(numbers[i]);
  return text;
}

}  // namespace vantrel
