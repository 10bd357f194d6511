/*
 * Makes a named push button without the auto-default that a dialog would give it.
 */
#include "gui/widgets/buttons.h"

#include <QPushButton>

namespace vantrel {

QPushButton* make_button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace vantrel
