#include "gui/editors/editor_window.h"

#include <QLabel>
#include <QPushButton>
#include <string>

#include "core/common/message.h"
#include "core/editing/constant_table.h"
#include "core/editing/editor_blocks.h"
#include "gui/editors/editor_parts.h"

namespace vantrel {

EditorWindow::EditorWindow(EditorKind kind, const UnitContext& context, int function,
                           const char* name, QWidget* parent)
    : QDialog(parent), context_(context), kind_(editor_kind(kind)), function_(function) {
  make_editor_window(this, name);
}

void EditorWindow::make_buttons(QWidget* frame, const char* reminder_name) {
  Default_Button = make_button(frame, "Default_Button", "Default");
  Write_Button = make_button(frame, "Write_Button", "Write");
  reminder_ = make_reminder_label(frame, reminder_name);
  connect(Default_Button, &QPushButton::clicked, this, &EditorWindow::default_clicked);
  connect(Write_Button, &QPushButton::clicked, this, &EditorWindow::write_clicked);
}

bool EditorWindow::load() {
  std::string error;
  if (!read_constant_definition(context_.defs, function_, kind_, def_, error)) {
    show_message(block_failed_message(def_.name, error));
    return false;
  }
  // Setting the limits may move the slider before the unit is read.
  bytes_ = def_.defaults;
  show_definition();
  bytes_ = read_constant_bytes(def_, context_.conn);
  out_of_range = false;
  display_input_data();
  // Showing the bytes may have shown the reminder; it stays only for a value
  // replaced by the default.
  if (!out_of_range) reminder_->setVisible(false);
  return true;
}

ConstantValue EditorWindow::value() const {
  return decode_value(def_, bytes_);
}

void EditorWindow::set_value(const ConstantValue& value) {
  bytes_ = encode_value(def_, value, bytes_);
}

void EditorWindow::setting_chosen(bool first_setting) {
  ConstantValue v = value();
  v.first_setting = first_setting;
  set_value(v);
  changed();
}

void EditorWindow::show_number(SliderPart& slider) {
  if (slider_out_of_range(def_, bytes_)) {
    show_message(kOutOfRangeMessage);
    out_of_range = true;
    changed();
  }
  bytes_ = shown_bytes(def_, bytes_);
  // Moving the slider runs the slider handling, which encodes the position
  // again (0x80 becomes 0x00); a slider already in place keeps the byte.
  slider.show(value().number);
}

void EditorWindow::number_moved(int position) {
  changed();
  bytes_ = slider_moved(def_, bytes_, position);
}

void EditorWindow::changed() {
  reminder_->setVisible(true);
}

void EditorWindow::default_clicked() {
  bytes_ = def_.defaults;
  changed();
  display_input_data();
}

void EditorWindow::write_clicked() {
  for (std::size_t k = 0; k < bytes_.size(); ++k)
    context_.write_byte(def_.addresses[k], bytes_[k], context_.conn);
  reminder_->setVisible(false);
}

}  // namespace vantrel
