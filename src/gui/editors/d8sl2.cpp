#include "gui/editors/d8sl2.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "core/comm/commands.h"
#include "gui/editors/editor_parts.h"
#include "gui/widgets/twips.h"

namespace vantrel {

D8SL2::D8SL2(const UnitContext& context, int function, QWidget* parent)
    : EditorWindow(EditorKind::switched_slider, context, function, "D8SL2", parent) {
  setWindowTitle("D8SL2");
  setFixedSize(twips_x(6015), twips_y(4755));

  Frame1 = new QGroupBox("Frame1", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 60, 5775, 4575);

  // First setting.
  Label1 = make_label(Frame1, "Label1");
  place(Label1, 240, 300, 4815, 255);
  Option1 = make_option(Frame1, "Option1");
  place(Option1, 5280, 300, 255, 255);
  Label2 = make_label(Frame1, "Label2");
  place(Label2, 240, 600, 4815, 255);
  Line1 = make_line(Frame1, "Line1");
  place(Line1, 120, 930, 5535, 60);

  // Second setting, with the slider.
  Label3 = make_label(Frame1, "Label3");
  place(Label3, 240, 1140, 4815, 255);
  Option2 = make_option(Frame1, "Option2");
  place(Option2, 5280, 1140, 255, 255);
  Label4 = make_label(Frame1, "Label4");
  place(Label4, 240, 1440, 4815, 255);
  Text1 = new QLineEdit(Frame1);
  Text1->setObjectName("Text1");
  Text1->setReadOnly(true);
  place(Text1, 240, 1800, 975, 315);
  HScroll1 = new SliderBar(Frame1, "HScroll1");
  place(HScroll1, 240, 2220, 5295, 255);
  Label5 = make_label(Frame1, "Label5");
  place(Label5, 240, 2580, 5295, 255);
  Line2 = make_line(Frame1, "Line2");
  place(Line2, 120, 2940, 5535, 60);

  make_buttons(Frame1, "w_reminder_label");
  place(default_button, 4440, 3180, 1095, 375);
  place(write_button, 4440, 3660, 1095, 375);
  place(reminder, 240, 4140, 4560, 255);

  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5})
    label->setText(label->objectName());

  connect_slider(HScroll1, [this](int v) { slider_moved(v, const_value, Text1, reminder); });
  // Selecting an option runs its handling, whether the user or the program
  // selects it; re-clicking the selected one changes nothing.
  connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) option_clicked(1);
  });
  connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) option_clicked(0);
  });
}

bool D8SL2::load() {
  FunctionBlock block;
  SliderLimits limits;
  if (!read_block(block, &limits)) return false;
  switch_address = block.addresses[0];
  const_address = block.addresses[1];
  default_switch = block.defaults[0];
  default_value = block.defaults[1];
  setWindowTitle(caption(block.data[0]));
  Frame1->setTitle(caption(block.data[1]));
  fit_title(Frame1);
  QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5};
  for (std::size_t i = 0; i < 5; ++i) {
    labels[i]->setText(caption(block.data[2 + i]));
    fit_caption(labels[i]);
  }
  set_slider_limits(HScroll1, limits);

  switch_value = read_eeprom_byte(switch_address, context_.conn);
  const_value = read_eeprom_byte(const_address, context_.conn);
  out_of_range = false;
  display_input_data();
  if (!out_of_range) reminder->setVisible(false);
  return true;
}

void D8SL2::display_input_data() {
  if (show_signed_value(const_value, default_value, HScroll1, Text1, reminder)) out_of_range = true;
  const bool first = switch_value != 0;
  (first ? Option1 : Option2)->setChecked(true);
  set_enabled_states(first);
}

void D8SL2::option_clicked(uint8_t setting) {
  switch_value = setting;
  set_enabled_states(setting != 0);
  changed();
}

void D8SL2::set_enabled_states(bool first_setting) {
  Label1->setEnabled(first_setting);
  Label2->setEnabled(first_setting);
  for (QWidget* w :
       {static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4), static_cast<QWidget*>(Label5),
        static_cast<QWidget*>(Text1), static_cast<QWidget*>(HScroll1)})
    w->setEnabled(!first_setting);
}

void D8SL2::use_defaults() {
  switch_value = default_switch;
  const_value = default_value;
}

void D8SL2::write_values() {
  write_editor_byte(switch_address, switch_value, context_.conn);
  write_editor_byte(const_address, const_value, context_.conn);
}

}  // namespace vantrel
