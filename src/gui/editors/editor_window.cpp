#include "gui/editors/editor_window.h"

#include <QLabel>
#include <QPushButton>

#include "core/editing/editor_blocks.h"
#include "gui/editors/editor_parts.h"

namespace vantrel {

EditorWindow::EditorWindow(EditorKind kind, const UnitContext& context, int function,
                           const char* name, QWidget* parent)
    : QDialog(parent), context_(context), kind_(editor_kind(kind)), function_(function) {
  make_editor_window(this, name);
}

void EditorWindow::make_buttons(QWidget* frame, const char* reminder_name) {
  default_button = make_button(frame, "Default_Button", "Default");
  write_button = make_button(frame, "Write_Button", "Write");
  reminder = make_reminder_label(frame, reminder_name);
  connect(default_button, &QPushButton::clicked, this, &EditorWindow::default_clicked);
  connect(write_button, &QPushButton::clicked, this, &EditorWindow::write_clicked);
}

bool EditorWindow::read_block(FunctionBlock& block, SliderLimits* limits) {
  if (kind_.has_slider() && limits)
    return load_slider_block(context_.defs, function_, kind_, block, *limits);
  return load_function_block(context_.defs, function_, kind_, block);
}

void EditorWindow::changed() {
  reminder->setVisible(true);
}

void EditorWindow::default_clicked() {
  use_defaults();
  changed();
  display_input_data();
}

void EditorWindow::write_clicked() {
  write_values();
  reminder->setVisible(false);
}

}  // namespace vantrel
