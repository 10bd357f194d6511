/*
 * Edits one number with a slider, joining the shared slider part to the inherited value handling.
 * The constructor lays out the widgets with placeholder texts, show_definition() puts in the texts
 * and limits of the definitions, and display_input_data() shows the number. Slider movement comes
 * back through the callback to number_moved().
 */
#include "gui/editors/d8sl1.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "gui/widgets/twips.h"

namespace vantrel {

D8SL1::D8SL1(const UnitContext& context, int function, QWidget* parent)
    : EditorWindow(EditorKind::signed_slider, context, function, "D8SL1", parent),
      Frame1(new QGroupBox("Frame1", this)),
      slider(Frame1, [this](int position) { number_moved(position); }) {
  setWindowTitle("D8SL1");
  setFixedSize(twips_x(6015), twips_y(2415));

  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 60, 5775, 2235);
  slider.place(240, 360, 3975);
  Label2 = make_label(Frame1, "Label2");
  Label2->setText("Label2");
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(Label2, 240, 1140, 3975, 495);
  make_buttons(Frame1, "Label1");
  place(reminder(), 240, 1740, 4560, 255);
  place(default_button(), 4440, 360, 1095, 375);
  place(write_button(), 4440, 840, 1095, 375);
}

void D8SL1::show_definition() {
  const ConstantDefinition& def = definition();
  setWindowTitle(from_cp1252(def.title));
  Frame1->setTitle(from_cp1252(def.frame));
  // The title is fitted to the frame's present width, so the constructor must have placed the
  // frame before.
  fit_title(Frame1);
  Label2->setText(from_cp1252(def.note));
  fit_caption(Label2);
  slider.set_limits(def.limits);
}

void D8SL1::display_input_data() {
  show_number(slider);
}

}  // namespace vantrel
