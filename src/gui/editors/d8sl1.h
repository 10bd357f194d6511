#pragma once

#include <cstdint>

#include "gui/editors/editor_window.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollBar;

namespace vantrel {

// Edits one signed constant byte with a slider whose limits come from the
// definitions file. A stored value outside them is reported and the default
// shown in its place (not written).
class D8SL1 : public EditorWindow {
  Q_OBJECT
 public:
  D8SL1(const UnitContext& context, int function, QWidget* parent = nullptr);

  bool load() override;
  void display_input_data() override;

  QGroupBox* Frame1;     // the frame, titled by the definitions
  QLineEdit* Text1;      // the value shown
  QScrollBar* HScroll1;  // the slider
  QLabel* Label2;        // the note under the slider

 private:
  void use_defaults() override;
  void write_values() override;

  int16_t const_address = 0;
  uint8_t default_value = 0;
  uint8_t const_value = 0;
  bool out_of_range = false;
};

}  // namespace vantrel
