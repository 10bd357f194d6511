/*
 * Defines both window functions with empty bodies; calling them shows nothing.
 */
#include "definitions/definition_windows.h"

namespace vantrel {

void show_const_dialog(QWidget*) {}
void show_frm_const_version(QWidget*) {}

}  // namespace vantrel
