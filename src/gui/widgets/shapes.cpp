#include "gui/widgets/shapes.h"

#include <QPainter>
#include <algorithm>

namespace vantrel {

CircleShape::CircleShape(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CircleShape::set_fill_color(const QColor& color) {
  fill_color_ = color;
  update();
}

void CircleShape::set_fill_solid(bool solid) {
  fill_solid_ = solid;
  update();
}

void CircleShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int d = std::min(width(), height()) - 1;
  QRectF box((width() - d) / 2.0, (height() - d) / 2.0, d, d);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill_solid_ ? QBrush(fill_color_) : QBrush(Qt::NoBrush));
  p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

LineShape::LineShape(QWidget* parent, QPoint from, QPoint to, const QColor& color, int width)
    : QWidget(parent), color_(color), width_(width) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The pen lies inside the line's box: a horizontal line of width 2 covers
  // the line's row and the one below it.
  QRect box = QRect(from, to).normalized();
  box.setWidth(box.width() + width - 1);
  box.setHeight(box.height() + width - 1);
  setGeometry(box);
  from_ = from - box.topLeft();
  to_ = to - box.topLeft();
}

void LineShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  // Drawn as filled rows/columns so a width-2 line stays crisp.
  QRect r = QRect(from_, to_).normalized();
  r.setWidth(r.width() + width_ - 1);
  r.setHeight(r.height() + width_ - 1);
  if (from_.x() == to_.x() || from_.y() == to_.y()) {
    p.drawRect(r);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color_, width_));
  p.drawLine(from_, to_);
}

}  // namespace vantrel
