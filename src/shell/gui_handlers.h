#pragma once

namespace vantrel {

// Installs the window program's handlers: a fatal failure shows a message box
// titled with the program's name and ends the program at once; other
// messages show a message box and return.
void install_gui_handlers();

}  // namespace vantrel
