#pragma once

#include "core/comm/connection.h"

class QWidget;

namespace vantrel {

void show_frm_version(QWidget* parent, Connection& conn);     // Program > Version, modal
void show_frm_error_code(QWidget* parent, Connection& conn);  // Tools > View Error, modal
void show_frm_about(QWidget* parent);                         // About, modal

}  // namespace vantrel
