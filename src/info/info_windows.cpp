/*
 * Defines three functions that ignore their widget and do nothing.
 */
#include "info/info_windows.h"

namespace vantrel {

void show_frm_version(QWidget*) {}
void show_frm_error_code(QWidget*) {}
void show_frm_about(QWidget*) {}

}  // namespace vantrel
