#pragma once

class QWidget;

namespace vantrel {

// Shows the hardware test panel, modeless: created on the first call (and
// after it was closed), shown again after Exit hid it.
void show_frm_main();

}  // namespace vantrel
