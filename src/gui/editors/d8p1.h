#pragma once

#include <string>

#include "gui/editors/editor_parts.h"
#include "gui/editors/editor_window.h"

class QGroupBox;
class QLabel;

namespace vantrel {

// Edits one constant byte that chooses between two settings (Option1: 1,
// Option2: 0), each with two describing lines and a picture from the program
// folder, shown for the chosen setting.
class D8P1 : public EditorWindow {
  Q_OBJECT
 public:
  D8P1(const UnitContext& context, int function, QWidget* parent = nullptr);

  void display_input_data() override;

 private:
  void show_definition() override;
  void show_setting(bool first_setting);
  void show_picture(const std::string& path, const std::string& name);
  void arrange();

  QGroupBox* Frame1;      // the frame, titled by the definitions
  SettingsPart settings;  // Label1 .. Label4, Option1, Option2, Line1, Line2
  QLabel* Picture1;       // sized to its image
  QLabel* Label5;         // the note under the picture

  std::string picture1_file;
  std::string picture2_file;
};

}  // namespace vantrel
