#pragma once

#include "core/definitions/const_file.h"
#include "core/program/program.h"

class QWidget;

namespace vantrel {

// Constants > Modify: the list of the functions of context.defs; choosing
// one opens its editor. Modal.
void show_const_dialog(QWidget* parent, const UnitContext& context);
// Constants > Version: the definitions file's version and application. Modal.
void show_frm_const_version(QWidget* parent, const Definitions& defs);

}  // namespace vantrel
