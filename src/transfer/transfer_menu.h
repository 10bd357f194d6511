#pragma once

namespace vantrel {

class MDIFormMain;

// The menu commands that move files: each asks for the file and shows the
// log window; the work itself is done by the core.
void load_firmware_from_menu(MDIFormMain& main);   // Program > Load
void load_constants_from_menu(MDIFormMain& main);  // Constants > Load
void save_constants_from_menu(MDIFormMain& main);  // Constants > Save

}  // namespace vantrel
