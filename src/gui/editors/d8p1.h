#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "core/program/program.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vantrel {

// Edits one constant byte that chooses between two settings (Option1: 1,
// Option2: 0), each with two describing lines and a picture from the program
// folder, shown for the chosen setting.
class D8P1 : public QDialog {
  Q_OBJECT
 public:
  D8P1(const UnitContext& context, int function, QWidget* parent = nullptr);

  // Reads the function's block, then the byte from the unit. False (after a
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
  QFrame* Line2;
  QLabel* Picture1;  // sized to its image
  QLabel* Label5;
  QPushButton* Default_Button;
  QPushButton* Write_Button;
  QLabel* w_reminder_label;

 private:
  void option_clicked(uint8_t setting);
  void show_setting(bool first_setting);
  void show_picture(const std::string& path, const std::string& name);
  void arrange();
  void default_clicked();
  void write_clicked();

  UnitContext context_;
  int function_;
  int16_t const_address = 0;
  uint8_t default_value = 0;
  uint8_t const_value = 0;
  std::string picture1_file;
  std::string picture2_file;
  // The names as the definitions file gives them, for the not-found text.
  std::string picture1_name;
  std::string picture2_name;
};

}  // namespace vantrel
