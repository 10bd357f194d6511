#pragma once

#include <QDialog>

#include "core/definitions/const_file.h"
#include "core/editing/editor_kinds.h"
#include "core/editing/signed_constant.h"
#include "core/program/program.h"

class QLabel;
class QPushButton;

namespace vantrel {

// What the four editor windows share: the function they edit and what they
// work on, the Default and Write buttons, the red reminder that something is
// not written yet, and reading the function's block, which fails with a
// message before the unit is touched.
class EditorWindow : public QDialog {
  Q_OBJECT
 public:
  // Reads the function's block, then the bytes from the unit. False (after
  // a message) when the block cannot be read; the unit is not touched then.
  virtual bool load() = 0;
  // Shows the values the window holds.
  virtual void display_input_data() = 0;

  QPushButton* default_button = nullptr;  // "Default_Button"
  QPushButton* write_button = nullptr;    // "Write_Button"
  QLabel* reminder = nullptr;             // its object name is the editor's own

 protected:
  // A fixed-size dialog with a close box only, named `name`.
  EditorWindow(EditorKind kind, const UnitContext& context, int function, const char* name,
               QWidget* parent);

  // The two buttons and the reminder (hidden), in `frame`; placing them is
  // the editor's.
  void make_buttons(QWidget* frame, const char* reminder_name);
  // The function's block in the shape of this editor's kind, and a slider's
  // limits for the kinds with one.
  bool read_block(FunctionBlock& block, SliderLimits* limits = nullptr);

  // Default: the default values take the place of the window's own.
  virtual void use_defaults() = 0;
  // Write: the window's values go to the unit.
  virtual void write_values() = 0;
  // A value changed in the window and is not written yet.
  void changed();

  const UnitContext context_;

 private:
  void default_clicked();
  void write_clicked();

  const EditorKindInfo& kind_;
  const int function_;
};

}  // namespace vantrel
