#include "gui/editors/d8lr.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "gui/editors/editor_parts.h"
#include "gui/widgets/twips.h"

namespace vantrel {
namespace {

constexpr int kRowTop = 600;   // row 0, in Frame1
constexpr int kRowStep = 360;  // from one row to the next
constexpr int kColumnTop = 240;
constexpr int kColumnLeft = 2895;  // the left column, in Frame1
constexpr int kColumnWidth = 855;  // at least; more when its heading needs it,
constexpr int kColumnMost = 2400;  // but no more, so the window stays on the screen
constexpr int kColumnHeight = 3360;
constexpr int kGap = 120;  // between the columns
constexpr int kButtonWidth = 1095;
constexpr int kFrameWidth = 6255;
constexpr int kBox = 255;

}  // namespace

D8LR::D8LR(const UnitContext& context, int function, QWidget* parent)
    : EditorWindow(EditorKind::bit_switches, context, function, "D8LR", parent) {
  setWindowTitle("User Dialog Box");
  Frame1 = new QGroupBox("Frame1", this);
  Frame1->setObjectName("Frame1");
  FrameL = new QGroupBox("FrameL", Frame1);
  FrameL->setObjectName("FrameL");
  // The right column is the window's own, laid over Frame1 beside the left.
  FrameR = new QGroupBox("FrameR", this);
  FrameR->setObjectName("FrameR");

  for (int k = 0; k < 8; ++k) {
    const std::string n = std::to_string(k);
    const int row = kRowTop + k * kRowStep;
    Label[k] = make_label(Frame1, ("Label" + n).c_str());
    Label[k]->setText("Label" + QString::fromStdString(n));
    place(Label[k], 240, row, 2535, 255);
    optionL[k] = new ClickBox(FrameL);
    optionL[k]->setObjectName(QString::fromStdString("option" + n + "L"));
    optionR[k] = new ClickBox(FrameR);
    optionR[k]->setObjectName(QString::fromStdString("option" + n + "R"));
    const auto mask = static_cast<uint8_t>(1u << k);
    connect(optionL[k], &ClickBox::clicked, this, [this, mask] { bit_clicked(mask, true); });
    connect(optionR[k], &ClickBox::clicked, this, [this, mask] { bit_clicked(mask, false); });
  }

  make_buttons(Frame1, "Label8");
  place(reminder(), 240, 3840, 4560, 255);
  arrange();
}

void D8LR::show_definition() {
  const ConstantDefinition& def = definition();
  setWindowTitle(from_cp1252(def.title));
  Frame1->setTitle(from_cp1252(def.frame));
  FrameL->setTitle(from_cp1252(def.columns[0]));
  FrameR->setTitle(from_cp1252(def.columns[1]));
  for (std::size_t k = 0; k < 8; ++k) {
    Label[k]->setText(from_cp1252(def.captions[k]));
    fit_caption(Label[k]);
  }
  arrange();
}

// Places the two columns, each wide enough for its heading up to a limit,
// the buttons right of them; the frame and the window grow to hold them.
// A heading or frame title wider still is shown shortened.
void D8LR::arrange() {
  auto column_width = [](const QGroupBox* column) {
    return std::clamp(title_width(column), twips_x(kColumnWidth), twips_x(kColumnMost));
  };
  const int left_width = column_width(FrameL);
  const int right_width = column_width(FrameR);
  const int top = twips_y(kColumnTop);
  const int height = twips_y(kColumnHeight);
  FrameL->setGeometry(twips_x(kColumnLeft), top, left_width, height);
  const int right_left = FrameL->geometry().right() + 1 + twips_x(kGap);  // in Frame1
  const QPoint frame1 = twips_rect(120, 60, 0, 0).topLeft();
  FrameR->setGeometry(frame1.x() + right_left, frame1.y() + top, right_width, height);
  for (int k = 0; k < 8; ++k) {
    const int row = twips_y(kRowTop + k * kRowStep) - top;
    optionL[k]->setGeometry((left_width - twips_x(kBox)) / 2, row, twips_x(kBox), twips_y(kBox));
    optionR[k]->setGeometry((right_width - twips_x(kBox)) / 2, row, twips_x(kBox), twips_y(kBox));
  }
  const int buttons = right_left + right_width + twips_x(240);
  default_button()->setGeometry(buttons, twips_y(2745), twips_x(kButtonWidth), twips_y(375));
  write_button()->setGeometry(buttons, twips_y(3225), twips_x(kButtonWidth), twips_y(375));
  const int frame_width =
      std::max(twips_x(kFrameWidth), buttons + twips_x(kButtonWidth) + twips_x(195));
  Frame1->setGeometry(frame1.x(), frame1.y(), frame_width, twips_y(4275));
  setFixedSize(frame1.x() + frame_width + twips_x(120), twips_y(4455));
  for (QGroupBox* frame : {Frame1, FrameL, FrameR}) fit_title(frame);
}

void D8LR::display_input_data() {
  const QColor face = palette().color(QPalette::Button);
  const uint8_t bits = value().bits;
  for (int k = 0; k < 8; ++k) {
    const bool set = bits & (1u << k);
    optionL[k]->set_colour(set ? Qt::black : face);
    optionR[k]->set_colour(set ? face : Qt::black);
  }
}

void D8LR::bit_clicked(uint8_t mask, bool set) {
  ConstantValue v = value();
  v.bits = set ? static_cast<uint8_t>(v.bits | mask) : static_cast<uint8_t>(v.bits & (255 - mask));
  set_value(v);
  changed();
  display_input_data();
}

}  // namespace vantrel
