#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/comm/connection.h"

namespace vantrel {

// An attached device that answers as a Vantrel unit.
struct AttachedUnit {
  uint32_t number = 0;        // its device number
  bool held = false;          // it did not open: another program holds it
  std::string serial_number;  // what it answered to 's' (Windows-1252); empty when held
};

// Each of the devices `numbers` opened in turn, asked for its serial number
// ('s') and closed again. A device that does not open is listed as held. A
// failed exchange is fatal, as every exchange is. Leaves the connection
// closed, with seq_num and the packets as the exchanges left them.
std::vector<AttachedUnit> survey_units(Connection& conn, const std::vector<uint32_t>& numbers);

// The attached units that could be asked for the serial number `serial`.
struct SerialSearch {
  std::vector<AttachedUnit> units;  // every unit that answers as a Vantrel unit
  std::vector<uint32_t> matches;    // the device numbers of those that have `serial`
  std::vector<uint32_t> held;       // the device numbers of those that did not open

  // The device number of the one unit with the serial number, else -1.
  int device() const { return matches.size() == 1 ? static_cast<int>(matches[0]) : -1; }
};

// Every unit that answers as a Vantrel unit asked for its serial number
// (survey_units); none is chosen here, so two units with one serial number
// are both found.
SerialSearch find_units_with_serial(Connection& conn, std::string_view serial);

// "device 1" or "devices 0, 2": the numbers a message names.
std::string device_numbers_text(const std::vector<uint32_t>& numbers);

}  // namespace vantrel
