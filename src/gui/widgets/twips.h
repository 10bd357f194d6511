#pragma once

#include <QRect>

class QWidget;

namespace vantrel {

// Window sizes and places are given in twips (1/1440 inch); these convert
// them with the screen's logical resolution.
int twips_x(int twips);
int twips_y(int twips);
QRect twips_rect(int left, int top, int width, int height);
// Gives `w` the place and size, in twips, relative to its parent.
void place(QWidget* w, int left, int top, int width, int height);

}  // namespace vantrel
