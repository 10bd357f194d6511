#pragma once

#include "gui/editors/editor_parts.h"
#include "gui/editors/editor_window.h"

class QGroupBox;
class QLabel;

namespace vantrel {

// Edits a switch byte that chooses between two settings (Option1: 1,
// Option2: 0) and a signed constant byte, set with a slider, that belongs to
// the second setting. What belongs to the setting not chosen is greyed.
class D8SL2 : public EditorWindow {
  Q_OBJECT
 public:
  D8SL2(const UnitContext& context, int function, QWidget* parent = nullptr);

  void display_input_data() override;

 private:
  void show_definition() override;
  void set_enabled_states(bool first_setting);

  QGroupBox* Frame1;      // the frame, titled by the definitions
  SettingsPart settings;  // Label1 .. Label4, Option1, Option2, Line1, Line2
  SliderPart slider;      // the second setting's value: Text1 and HScroll1
  QLabel* Label5;         // the note under the slider
};

}  // namespace vantrel
