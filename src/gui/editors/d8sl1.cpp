#include "gui/editors/d8sl1.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "core/comm/commands.h"
#include "gui/editors/editor_parts.h"
#include "gui/widgets/twips.h"

namespace vantrel {

D8SL1::D8SL1(const UnitContext& context, int function, QWidget* parent)
    : EditorWindow(EditorKind::signed_slider, context, function, "D8SL1", parent) {
  setWindowTitle("D8SL1");
  setFixedSize(twips_x(6015), twips_y(2415));

  Frame1 = new QGroupBox("Frame1", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 60, 5775, 2235);
  Text1 = new QLineEdit(Frame1);
  Text1->setObjectName("Text1");
  Text1->setReadOnly(true);
  place(Text1, 240, 360, 975, 315);
  HScroll1 = new SliderBar(Frame1, "HScroll1");
  place(HScroll1, 240, 780, 3975, 255);
  Label2 = make_label(Frame1, "Label2");
  Label2->setText("Label2");
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(Label2, 240, 1140, 3975, 495);
  make_buttons(Frame1, "Label1");
  place(reminder, 240, 1740, 4560, 255);
  place(default_button, 4440, 360, 1095, 375);
  place(write_button, 4440, 840, 1095, 375);

  connect_slider(HScroll1, [this](int v) { slider_moved(v, const_value, Text1, reminder); });
}

bool D8SL1::load() {
  FunctionBlock block;
  SliderLimits limits;
  if (!read_block(block, &limits)) return false;
  const_address = block.addresses[0];
  default_value = block.defaults[0];
  setWindowTitle(caption(block.data[0]));
  Frame1->setTitle(caption(block.data[1]));
  fit_title(Frame1);
  Label2->setText(caption(block.data[2]));
  fit_caption(Label2);
  set_slider_limits(HScroll1, limits);

  const_value = read_eeprom_byte(const_address, context_.conn);
  out_of_range = false;
  display_input_data();
  if (!out_of_range) reminder->setVisible(false);
  return true;
}

void D8SL1::display_input_data() {
  if (show_signed_value(const_value, default_value, HScroll1, Text1, reminder)) out_of_range = true;
}

void D8SL1::use_defaults() {
  const_value = default_value;
}

void D8SL1::write_values() {
  write_editor_byte(const_address, const_value, context_.conn);
}

}  // namespace vantrel
