#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

namespace vantrel {

// A circle drawn in the middle of its box (diameter: the box's smaller
// side), outlined in black; its fill is either solid in the fill colour or
// transparent.
class CircleShape : public QWidget {
  Q_OBJECT
 public:
  explicit CircleShape(QWidget* parent = nullptr);

  void set_fill_color(const QColor& color);
  QColor fill_color() const { return fill_color_; }
  void set_fill_solid(bool solid);
  bool fill_solid() const { return fill_solid_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_color_{Qt::black};
  bool fill_solid_ = false;
};

// A straight line between two points of its parent, in a colour and a pen
// width; the widget covers just the line and lets clicks through.
class LineShape : public QWidget {
  Q_OBJECT
 public:
  LineShape(QWidget* parent, QPoint from, QPoint to, const QColor& color, int width = 1);

  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPoint from_;
  QPoint to_;
  QColor color_;
  int width_;
};

}  // namespace vantrel
