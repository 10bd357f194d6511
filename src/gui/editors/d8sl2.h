#pragma once

#include <QDialog>
#include <cstdint>

#include "core/program/program.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace vantrel {

// Edits a switch byte that chooses between two settings (Option1: 1,
// Option2: 0) and a signed constant byte, set with a slider, that belongs to
// the second setting. What belongs to the setting not chosen is greyed.
class D8SL2 : public QDialog {
  Q_OBJECT
 public:
  D8SL2(const UnitContext& context, int function, QWidget* parent = nullptr);

  // Reads the function's block, then both bytes from the unit. False (after a
  // message) when the block cannot be read; the unit is not touched then.
  bool load();
  void display_input_data();

  QGroupBox* Frame1;
  QLabel* Label1;
  QRadioButton* Option1;
  QLabel* Label2;
  QFrame* Line1;
  QLabel* Label3;
  QRadioButton* Option2;
  QLabel* Label4;
  QLineEdit* Text1;
  QScrollBar* HScroll1;
  QLabel* Label5;
  QFrame* Line2;
  QPushButton* Default_Button;
  QPushButton* Write_Button;
  QLabel* w_reminder_label;

 private:
  void option_clicked(uint8_t setting);
  void set_enabled_states(bool first_setting);
  void default_clicked();
  void write_clicked();

  UnitContext context_;
  int function_;
  int16_t switch_address = 0;
  int16_t const_address = 0;
  uint8_t default_switch = 0;
  uint8_t default_value = 0;
  uint8_t switch_value = 0;
  uint8_t const_value = 0;
  bool out_of_range = false;
};

}  // namespace vantrel
