#pragma once

class QWidget;

namespace vantrel {

// The windows' places and sizes were laid out for a small font. Shrinks the
// form's font, half a point at a time and not below 7 points, until the
// captions of its labels, check boxes and buttons fit their boxes. Controls
// with a font of their own keep it.
void fit_font(QWidget* form);

}  // namespace vantrel
