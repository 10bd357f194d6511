/*
 * Each command returns at once and leaves the main form untouched.
 */
#include "transfer/transfer_menu.h"

namespace vantrel {

void load_firmware_from_menu(MDIFormMain&) {}
void load_constants_from_menu(MDIFormMain&) {}
void save_constants_from_menu(MDIFormMain&) {}

}  // namespace vantrel
