#include "gui/widgets/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vantrel {
namespace {
double dpi_x() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchX() : 96.0;
}
double dpi_y() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchY() : 96.0;
}
}  // namespace

int twips_x(int twips) {
  return static_cast<int>(twips * dpi_x() / 1440.0 + 0.5);
}
int twips_y(int twips) {
  return static_cast<int>(twips * dpi_y() / 1440.0 + 0.5);
}

QRect twips_rect(int left, int top, int width, int height) {
  return QRect(twips_x(left), twips_y(top), twips_x(width), twips_y(height));
}

void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(twips_rect(left, top, width, height));
}

}  // namespace vantrel
