/*
 * Edits one EEPROM byte as eight two-way switches, one row for each bit. load() takes the address,
 * the default and the captions from the function's block and reads the byte from the unit, so it
 * has to succeed before the window is of use. Clicks and Default change const_value, the copy held
 * here, and repaint every row from it. The unit gets the byte when Write is clicked.
 */
#include "editors/d8lr.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "comm/commands.h"
#include "editors/editor_blocks.h"
#include "editors/editor_parts.h"
#include "shell/twips.h"

namespace vantrel {
namespace {

constexpr int kRowTop = 600;   // row 0, in Frame1
constexpr int kRowStep = 360;  // from one row to the next
constexpr int kColumnTop = 240;

}  // namespace

D8LR::D8LR(int function, QWidget* parent) : QDialog(parent), function_(function) {
  make_editor_window(this, "D8LR");
  setWindowTitle("User Dialog Box");
  setFixedSize(twips_x(6495), twips_y(4455));

  Frame1 = new QGroupBox("Frame1", this);
  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 60, 6255, 4275);
  FrameL = new QGroupBox("FrameL", Frame1);
  FrameL->setObjectName("FrameL");
  place(FrameL, 2895, kColumnTop, 855, 3360);
  // The right column is the window's own, laid over Frame1 beside the left.
  FrameR = new QGroupBox("FrameR", this);
  FrameR->setObjectName("FrameR");
  // 120 and 60 are Frame1's own offset in the window, so both columns start at the same height,
  // 300.
  place(FrameR, 120 + 3870, 60 + kColumnTop, 855, 3360);

  for (int k = 0; k < 8; ++k) {
    const std::string n = std::to_string(k);
    const int row = kRowTop + k * kRowStep;
    Label[k] = make_label(Frame1, ("Label" + n).c_str());
    Label[k]->setText("Label" + QString::fromStdString(n));
    place(Label[k], 240, row, 2535, 255);
    optionL[k] = new ClickBox(FrameL);
    optionL[k]->setObjectName(QString::fromStdString("option" + n + "L"));
    // The column frames start kColumnTop below Frame1's top; taking it off lines the box up with
    // its label: row 0 is 600 in Frame1, 360 in FrameL.
    place(optionL[k], 300, row - kColumnTop, 255, 255);
    optionR[k] = new ClickBox(FrameR);
    optionR[k]->setObjectName(QString::fromStdString("option" + n + "R"));
    place(optionR[k], 300, row - kColumnTop, 255, 255);
    // Row k stands for bit k, so row 3 has mask 0x08. Each slot keeps its own copy of the mask.
    const auto mask = static_cast<uint8_t>(1u << k);
    connect(optionL[k], &ClickBox::clicked, this, [this, mask] { bit_clicked(mask, true); });
    connect(optionR[k], &ClickBox::clicked, this, [this, mask] { bit_clicked(mask, false); });
  }

  Default_Button = make_button(Frame1, "Default_Button", "Default");
  place(Default_Button, 4965, 2745, 1095, 375);
  Write_Button = make_button(Frame1, "Write_Button", "Write");
  place(Write_Button, 4965, 3225, 1095, 375);
  Label8 = make_reminder_label(Frame1, "Label8");
  place(Label8, 240, 3840, 4560, 255);
  connect(Default_Button, &QPushButton::clicked, this, &D8LR::default_clicked);
  connect(Write_Button, &QPushButton::clicked, this, &D8LR::write_clicked);
}

bool D8LR::load() {
  FunctionBlock block;
  if (!load_function_block(definitions(), function_, kBitSwitchShape, block)) return false;
  const_address = block.addresses[0];
  default_value = block.defaults[0];
  // The texts come in a fixed order: window title, outer frame, left and right column, then the
  // eight labels from bit 0 up.
  setWindowTitle(caption(block.data[0]));
  Frame1->setTitle(caption(block.data[1]));
  FrameL->setTitle(caption(block.data[2]));
  FrameR->setTitle(caption(block.data[3]));
  for (std::size_t k = 0; k < 8; ++k) Label[k]->setText(caption(block.data[4 + k]));

  // The value is about to be read from the unit, so no change is waiting.
  Label8->setVisible(false);
  const_value = read_eeprom_byte(const_address);
  display_input_data();
  return true;
}

void D8LR::display_input_data() {
  const QColor face = palette().color(QPalette::Button);
  for (int k = 0; k < 8; ++k) {
    const bool set = const_value & (1u << k);
    // One box of each row is black: 0x05 blackens the left box in rows 0 and 2 and the right box
    // in the others.
    optionL[k]->set_colour(set ? Qt::black : face);
    optionR[k]->set_colour(set ? face : Qt::black);
  }
}

void D8LR::bit_clicked(uint8_t mask, bool set) {
  // 255 - mask keeps the other bits: mask 0x04 gives 0xFB. A click on the side already chosen
  // leaves the value as it is, but still shows the reminder.
  const_value = set ? static_cast<uint8_t>(const_value | mask)
                    : static_cast<uint8_t>(const_value & (255 - mask));
  Label8->setVisible(true);
  display_input_data();
}

void D8LR::default_clicked() {
  const_value = default_value;
  Label8->setVisible(true);
  display_input_data();
}

void D8LR::write_clicked() {
  write_eeprom_byte(const_address, const_value);
  Label8->setVisible(false);
}

}  // namespace vantrel
