#pragma once

#include <cstdint>

#include "gui/editors/editor_window.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

namespace vantrel {

// Edits a switch byte that chooses between two settings (Option1: 1,
// Option2: 0) and a signed constant byte, set with a slider, that belongs to
// the second setting. What belongs to the setting not chosen is greyed.
class D8SL2 : public EditorWindow {
  Q_OBJECT
 public:
  D8SL2(const UnitContext& context, int function, QWidget* parent = nullptr);

  bool load() override;
  void display_input_data() override;

  QGroupBox* Frame1;  // the frame, titled by the definitions
  QLabel* Label1;     // first setting: its two lines and its option
  QRadioButton* Option1;
  QLabel* Label2;
  QFrame* Line1;
  QLabel* Label3;  // second setting: its two lines and its option
  QRadioButton* Option2;
  QLabel* Label4;
  QLineEdit* Text1;      // the second setting's value
  QScrollBar* HScroll1;  // its slider
  QLabel* Label5;        // the note under the slider
  QFrame* Line2;

 private:
  void option_clicked(uint8_t setting);
  void set_enabled_states(bool first_setting);
  void use_defaults() override;
  void write_values() override;

  int16_t switch_address = 0;
  int16_t const_address = 0;
  uint8_t default_switch = 0;
  uint8_t default_value = 0;
  uint8_t switch_value = 0;
  uint8_t const_value = 0;
  bool out_of_range = false;
};

}  // namespace vantrel
