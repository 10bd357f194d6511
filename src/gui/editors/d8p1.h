#pragma once

#include <cstdint>
#include <string>

#include "gui/editors/editor_window.h"

class QFrame;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace vantrel {

// Edits one constant byte that chooses between two settings (Option1: 1,
// Option2: 0), each with two describing lines and a picture from the program
// folder, shown for the chosen setting.
class D8P1 : public EditorWindow {
  Q_OBJECT
 public:
  D8P1(const UnitContext& context, int function, QWidget* parent = nullptr);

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
  QFrame* Line2;
  QLabel* Picture1;  // sized to its image
  QLabel* Label5;    // the note under the picture

 private:
  void option_clicked(uint8_t setting);
  void show_setting(bool first_setting);
  void show_picture(const std::string& path, const std::string& name);
  void arrange();
  void use_defaults() override;
  void write_values() override;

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
