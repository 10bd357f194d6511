/*
 * Builds each constants window on the stack and runs it modally, so each call returns only after
 * the window closes.
 */
#include "gui/definitions/definition_windows.h"

#include "gui/definitions/const_dialog.h"
#include "gui/definitions/frm_const_version.h"

namespace vantrel {

void show_const_dialog(QWidget* parent, const UnitContext& context) {
  ConstDialog dialog(context, parent);
  dialog.exec();
}

void show_frm_const_version(QWidget* parent, const Definitions& defs) {
  FrmConstVersion dialog(defs, parent);
  dialog.exec();
}

}  // namespace vantrel
