#pragma once

class QWidget;

namespace vantrel {

// Constants > Modify: the list of the definitions' functions; choosing one
// opens its editor. Modal.
void show_const_dialog(QWidget* parent);
// Constants > Version: the definitions file's version and application. Modal.
void show_frm_const_version(QWidget* parent);

}  // namespace vantrel
