#pragma once

#include "core/testpanel/test_panel_core.h"

namespace vantrel {

// Shows the hardware test panel for the unit on `conn`, modeless: created on
// the first call (and after it was closed), shown again after Exit hid it.
void show_frm_main(Connection& conn, TestPanelState& state);

}  // namespace vantrel
