#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "core/program/program.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace vantrel {

class ClickBox;

// Edits one constant byte as eight switches: row k holds bit k's name, a box
// that sets the bit and a box that clears it; the box of the bit's state is
// black.
class D8LR : public QDialog {
  Q_OBJECT
 public:
  D8LR(const UnitContext& context, int function, QWidget* parent = nullptr);

  // Reads the function's block, then the byte from the unit. False (after a
  // message) when the block cannot be read; the unit is not touched then.
  bool load();
  void display_input_data();

  QGroupBox* Frame1;
  std::array<QLabel*, 8> Label{};  // Label0 .. Label7
  QGroupBox* FrameL;
  QGroupBox* FrameR;
  std::array<ClickBox*, 8> optionL{};  // option0L .. option7L: set bit k
  std::array<ClickBox*, 8> optionR{};  // option0R .. option7R: clear bit k
  QPushButton* Default_Button;
  QPushButton* Write_Button;
  QLabel* Label8;  // the reminder

 private:
  void arrange();
  void bit_clicked(uint8_t mask, bool set);
  void default_clicked();
  void write_clicked();

  UnitContext context_;
  int function_;
  int16_t const_address = 0;
  uint8_t default_value = 0;
  uint8_t const_value = 0;
};

}  // namespace vantrel
