#pragma once

#include <QDialog>
#include <cstdint>

#include "core/program/program.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace vantrel {

// Edits one signed constant byte with a slider whose limits come from the
// definitions file. A stored value outside them is reported and the default
// shown in its place (not written).
class D8SL1 : public QDialog {
  Q_OBJECT
 public:
  D8SL1(const UnitContext& context, int function, QWidget* parent = nullptr);

  // Reads the function's block, then the byte from the unit. False (after a
  // message) when the block cannot be read; the unit is not touched then.
  bool load();
  void display_input_data();

  QGroupBox* Frame1;
  QLineEdit* Text1;
  QScrollBar* HScroll1;
  QLabel* Label2;
  QPushButton* Default_Button;
  QPushButton* Write_Button;
  QLabel* Label1;  // the reminder

 private:
  void default_clicked();
  void write_clicked();

  UnitContext context_;
  int function_;
  int16_t const_address = 0;
  uint8_t default_value = 0;
  uint8_t const_value = 0;
  bool out_of_range = false;
};

}  // namespace vantrel
