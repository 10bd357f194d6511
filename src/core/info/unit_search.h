#pragma once

#include <string_view>

#include "core/comm/connection.h"

namespace vantrel {

// The device number of the attached unit whose serial number is `serial`,
// or -1 when none is. Each unit that answers as a Vantrel unit is opened in
// turn, asked ('s') and closed again; a unit that another program holds open
// is passed over. A failed exchange is fatal, as every exchange is.
int find_unit_with_serial(Connection& conn, std::string_view serial);

}  // namespace vantrel
