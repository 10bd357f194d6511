#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "core/editing/constant_value.h"
#include "core/editing/editor_kinds.h"
#include "core/program/program.h"

class QLabel;
class QPushButton;

namespace vantrel {

class SliderPart;

// What the four editor windows share: the function they edit and what they
// work on, the constant as the definitions describe it and the bytes the
// window holds, the Default and Write buttons and the red reminder that
// something is not written yet. Reading the function's block fails with a
// message before the unit is touched.
class EditorWindow : public QDialog {
  Q_OBJECT
 public:
  // Reads the function's block, then the bytes from the unit, and shows
  // them. False (after a message) when the block cannot be read; the unit
  // is not touched then.
  bool load();
  // Shows the values the window holds.
  virtual void display_input_data() = 0;

 protected:
  // A fixed-size dialog with a close box only, named `name`.
  EditorWindow(EditorKind kind, const UnitContext& context, int function, const char* name,
               QWidget* parent);

  // The two buttons and the reminder (hidden), in `frame`; placing them is
  // the editor's.
  void make_buttons(QWidget* frame, const char* reminder_name);
  QPushButton* default_button() const { return Default_Button; }
  QPushButton* write_button() const { return Write_Button; }
  QLabel* reminder() const { return reminder_; }

  // The function as the definitions describe it, once read.
  const ConstantDefinition& definition() const { return def_; }
  // Shows the captions and sets the limits from the definitions, before the
  // unit is read.
  virtual void show_definition() = 0;

  // The value of the bytes the window holds, and a new value for them, the
  // bytes becoming what Write writes for it.
  ConstantValue value() const;
  void set_value(const ConstantValue& value);

  // A setting was chosen (D8SL2, D8P1): its byte becomes 1 or 0.
  void setting_chosen(bool first_setting);

  // The slider editors' range test: shows the value on `slider`; a value
  // outside the limits is reported and replaced, in the window only, by the
  // default, and the reminder shown.
  void show_number(SliderPart& slider);
  // The slider moved: its position becomes the value byte.
  void number_moved(int position);

  // A value changed in the window and is not written yet.
  void changed();

  const UnitContext context_;

 private:
  void default_clicked();
  void write_clicked();

  const EditorKindInfo& kind_;
  const int function_;
  ConstantDefinition def_;
  // The window's bytes, one per address of the definitions: the stored ones
  // until Default, a click or the slider changes them.
  std::vector<uint8_t> bytes_;
  // The slider editors: showing the value replaced one out of range; only a
  // new load resets it.
  bool out_of_range = false;

  QPushButton* Default_Button = nullptr;
  QPushButton* Write_Button = nullptr;
  QLabel* reminder_ = nullptr;  // its object name is the editor's own
};

}  // namespace vantrel
