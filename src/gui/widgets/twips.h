#pragma once

#include <QMargins>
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

// A window's frame (`frame`, the window and what the window manager adds
// around it) moved, and where it is larger shrunk, to lie wholly inside
// `available`; its top-left corner wins where even that cannot be.
QRect inside(const QRect& frame, const QRect& available);

// Keeps a top-level window wholly on the screen it opens on, whatever the
// scale: smaller where the screen is smaller, and, where the program placed
// it, moved into the screen's free area (a window the system places is
// placed by the system within it). Until the window has a frame, room is
// left for a usual one.
void keep_on_screen(QWidget* window);
// From now on every window and dialog is kept on its screen each time it is
// shown. The window program calls it once at start.
void keep_windows_on_screen();

}  // namespace vantrel
