#pragma once

#include <array>
#include <cstdint>

#include "gui/editors/editor_window.h"

class QGroupBox;
class QLabel;

namespace vantrel {

class ClickBox;

// Edits one constant byte as eight switches: row k holds bit k's name, a box
// that sets the bit and a box that clears it; the box of the bit's state is
// black.
class D8LR : public EditorWindow {
  Q_OBJECT
 public:
  D8LR(const UnitContext& context, int function, QWidget* parent = nullptr);

  void display_input_data() override;

 private:
  void show_definition() override;
  void arrange();
  void bit_clicked(uint8_t mask, bool set);

  QGroupBox* Frame1;
  std::array<QLabel*, 8> Label{};  // Label0 .. Label7
  QGroupBox* FrameL;
  QGroupBox* FrameR;
  std::array<ClickBox*, 8> optionL{};  // option0L .. option7L: set bit k
  std::array<ClickBox*, 8> optionR{};  // option0R .. option7R: clear bit k
};

}  // namespace vantrel
