#pragma once

class QWidget;

namespace vantrel {

void show_frm_version(QWidget* parent);     // Program > Version, modal
void show_frm_error_code(QWidget* parent);  // Tools > View Error, modal
void show_frm_about(QWidget* parent);       // About, modal

}  // namespace vantrel
