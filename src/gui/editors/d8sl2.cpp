/*
 * Edits a choice between two settings together with a number that applies to the second one.
 * Option changes and slider movements come back through callbacks to the inherited
 * setting_chosen() and number_moved(), and set_enabled_states() keeps the greying in step with the
 * choice.
 */
#include "gui/editors/d8sl2.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "gui/widgets/twips.h"

namespace vantrel {

D8SL2::D8SL2(const UnitContext& context, int function, QWidget* parent)
    : EditorWindow(EditorKind::switched_slider, context, function, "D8SL2", parent),
      Frame1(new QGroupBox("Frame1", this)),
      settings(Frame1,
               [this](bool first) {
                 setting_chosen(first);
                 set_enabled_states(first);
               }),
      slider(Frame1, [this](int position) { number_moved(position); }) {
  setWindowTitle("D8SL2");
  setFixedSize(twips_x(6015), twips_y(4755));

  Frame1->setObjectName("Frame1");
  place(Frame1, 120, 60, 5775, 4575);
  // The frame width is passed in pixels but the top of the second line in twips, so only the first
  // is converted.
  settings.arrange(twips_x(5775), 2940);
  slider.place(240, 1800, 5295);
  Label5 = make_label(Frame1, "Label5");
  Label5->setText("Label5");
  place(Label5, 240, 2580, 5295, 255);

  make_buttons(Frame1, "w_reminder_label");
  place(default_button(), 4440, 3180, 1095, 375);
  place(write_button(), 4440, 3660, 1095, 375);
  place(reminder(), 240, 4140, 4560, 255);
}

void D8SL2::show_definition() {
  const ConstantDefinition& def = definition();
  setWindowTitle(from_cp1252(def.title));
  Frame1->setTitle(from_cp1252(def.frame));
  fit_title(Frame1);
  settings.set_captions(def.captions, def.second_lines);
  Label5->setText(from_cp1252(def.note));
  fit_caption(Label5);
  slider.set_limits(def.limits);
}

void D8SL2::display_input_data() {
  show_number(slider);
  const bool first = value().first_setting;
  settings.choose(first);
  // Choosing an option that is already checked runs no callback, so the greying is set here as
  // well.
  set_enabled_states(first);
}

void D8SL2::set_enabled_states(bool first_setting) {
  settings.set_enabled(first_setting);
  Label5->setEnabled(!first_setting);
  slider.set_enabled(!first_setting);
}

}  // namespace vantrel
