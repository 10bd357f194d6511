#pragma once

#include "gui/editors/editor_parts.h"
#include "gui/editors/editor_window.h"

class QGroupBox;
class QLabel;

namespace vantrel {

// Edits one signed constant byte with a slider whose limits come from the
// definitions file. A stored value outside them is reported and the default
// shown in its place (not written).
class D8SL1 : public EditorWindow {
  Q_OBJECT
 public:
  D8SL1(const UnitContext& context, int function, QWidget* parent = nullptr);

  void display_input_data() override;

 private:
  void show_definition() override;

  QGroupBox* Frame1;  // the frame, titled by the definitions
  SliderPart slider;  // Text1, the value shown, and HScroll1
  QLabel* Label2;     // the note under the slider
};

}  // namespace vantrel
