#pragma once

class QPushButton;
class QWidget;

namespace vantrel {

// A push button that Enter does not press: nothing is written by accident.
QPushButton* make_button(QWidget* parent, const char* name, const char* text);

}  // namespace vantrel
