#include "testpanel/test_panel.h"

namespace vantrel {

void show_frm_main() {}

}  // namespace vantrel
